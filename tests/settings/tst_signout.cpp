#include "Simulator.h"
#include "TestMain.h"

#include "account/LoginDialog.h"
#include "app/AppConstants.h"
#include "app/Settings.h"
#include "client/ClientWindow.h"
#include "mainwindow/MainWindow.h"
#include "model/SignInState.h"
#include "settings/SettingsTiming.h"
#include "ui/Dialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

// Signing out from the settings page and in again as another account, against the simulated Cloud API.
namespace {

Node server(const QString& host) {
    Node node;
    node.host = host;
    node.name = host;
    node.privateKey = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----");
    return node;
}

} // namespace

class SignOutTest : public QObject {
    Q_OBJECT

    static QStringList labelsOf(const MainWindow& window) {
        QStringList labels;
        for (const Node& node : window.nodes())
            labels << nodeLabel(node);
        return labels;
    }

    // The sign-in dialog as the client shows it, signed in with these values.
    static bool signInAs(const QString& account, const QString& password, bool rememberAndAuto) {
        LoginDialog login;
        login.accountEdit()->setText(account);
        login.passwordEdit()->setText(password);
        login.rememberPasswordBox()->setChecked(rememberAndAuto);
        login.autoLoginBox()->setChecked(rememberAndAuto);
        login.submit(false);
        return login.result() == QDialog::Accepted;
    }

    static std::unique_ptr<MainWindow> openLoaded(sim::Simulator& cloud) {
        const int before = cloud.callCount(sim::kCloud, "GET", "/api/cloud/nodes");
        auto window = createClientWindow();
        window->show();
        const bool loaded = QTest::qWaitFor([&] {
            return cloud.callCount(sim::kCloud, "GET", "/api/cloud/nodes") > before && window->busyCount() == 0;
        });
        return loaded ? std::move(window) : nullptr;
    }

private Q_SLOTS:
    void signOutThenAnotherAccountSeesOnlyItsNodes() {
        testsupport::clearSettings();
        ui::testing::setScripted(true);
        settings::timing::versionCheckDelayMs = 600000;
        sim::Simulator cloud;
        QVERIFY(cloud.start());
        qputenv(app::kCloudApiUrlVariable, cloud.cloudUrl().toUtf8());
        cloud.addAccount(QStringLiteral("alice"), QStringLiteral("pw-a"));
        cloud.addAccount(QStringLiteral("bob"), QStringLiteral("pw-b"));
        cloud.addNode(QStringLiteral("alice"), QStringLiteral("pw-a"), QStringLiteral("甲一"), server(QStringLiteral("10.0.0.1")));
        cloud.addNode(QStringLiteral("bob"), QStringLiteral("pw-b"), QStringLiteral("乙一"), server(QStringLiteral("10.0.0.2")));
        cloud.addNode(QStringLiteral("bob"), QStringLiteral("pw-b"), QStringLiteral("乙二"), server(QStringLiteral("10.0.0.3")));

        QVERIFY(signInAs(QStringLiteral("alice"), QStringLiteral("pw-a"), true));
        auto window = openLoaded(cloud);
        QVERIFY(window);
        QCOMPARE(labelsOf(*window), QStringList{QStringLiteral("甲一")});
        auto* autoBox = window->findChild<QCheckBox*>(QStringLiteral("autoSignInBox"));
        QVERIFY(autoBox->isChecked());
        auto* nodeWindow = new QWidget;
        nodeWindow->setAttribute(Qt::WA_DeleteOnClose);
        window->adoptWindow(nodeWindow);
        nodeWindow->show();
        const QPointer<QWidget> adopted(nodeWindow);

        // Declining the question changes nothing.
        auto* signOut = window->findChild<QPushButton*>(QStringLiteral("signOutButton"));
        signOut->click();
        QVERIFY(window->isVisible() && !window->signedOut());
        ui::testing::queueAnswer(true);
        signOut->click();
        QVERIFY(window->signedOut());
        QVERIFY(!window->isVisible());
        QTRY_VERIFY(!adopted);
        QVERIFY(!window->statusPollTimer()->isActive() && !window->livePollTimer()->isActive());
        QVERIFY(signInState().token.isEmpty());
        window.reset();

        // The sign-in dialog again: the account kept, no password, no automatic sign-in.
        {
            LoginDialog login;
            QCOMPARE(login.accountEdit()->text(), QStringLiteral("alice"));
            QVERIFY(login.passwordEdit()->text().isEmpty());
            QVERIFY(!login.autoLoginBox()->isChecked());
        }
        QVERIFY(signInAs(QStringLiteral("bob"), QStringLiteral("pw-b"), false));
        window = openLoaded(cloud);
        QVERIFY(window);
        QCOMPARE(labelsOf(*window), (QStringList{QStringLiteral("乙一"), QStringLiteral("乙二")}));

        // The settings check box changes the stored automatic sign-in, with the password it needs.
        autoBox = window->findChild<QCheckBox*>(QStringLiteral("autoSignInBox"));
        QVERIFY(!autoBox->isChecked());
        autoBox->setChecked(true);
        {
            LoginDialog remembered;
            QCOMPARE(remembered.passwordEdit()->text(), QStringLiteral("pw-b"));
            QVERIFY(remembered.autoLoginBox()->isChecked());
        }
        autoBox->setChecked(false);
        QVERIFY(!settings::autoLogin());
    }
};

ONDIVO_TEST_MAIN_GUI(SignOutTest)
#include "tst_signout.moc"
