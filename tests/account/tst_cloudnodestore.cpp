#include "TestMain.h"

#include "Simulator.h"
#include "account/ImportNodeDialog.h"
#include "client/ClientWindow.h"
#include "crypto/NodeEnvelope.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/NodesPage.h"
#include "model/SignInState.h"
#include "net/RequestTiming.h"
#include "settings/SettingsTiming.h"
#include "ui/Dialogs.h"
#include "widgets/NodeFilterCombo.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

// The cloud Node list of the main window against the simulated Cloud API over 127.0.0.1.
namespace {

const QString kUser = QStringLiteral("alice");
const QString kPassword = QStringLiteral("pw-1");

Node server(const QString& host, const QString& name, const QString& sealedDisplayName = QString()) {
    Node node;
    node.host = host;
    node.name = name;
    node.displayName = sealedDisplayName;
    node.privateKey =
        QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----");
    node.agentApi.host = host;
    node.agentApi.token = QStringLiteral("agent-token");
    return node;
}

QString importCodeFor(const Node& node) {
    const QByteArray json = QJsonDocument(nodeToJson(node)).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(kImportCodePrefix) +
           QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QStringList labelsOf(const QList<Node>& nodes) {
    QStringList labels;
    for (const Node& node : nodes)
        labels << nodeLabel(node);
    return labels;
}

// The nodes page's table.
QTableWidget* nodesTable(const MainWindow& window) {
    return window.findChild<QTableWidget*>(QStringLiteral("nodesTable"));
}

QStringList textsOf(const QList<ui::testing::Shown>& shown, const QString& kind) {
    QStringList texts;
    for (const auto& item : shown) {
        if (item.kind == kind)
            texts << item.text;
    }
    return texts;
}

} // namespace

class TestCloudNodeStore : public QObject {
    Q_OBJECT

    std::unique_ptr<sim::Simulator> cloud;
    NodeFilterCombo* filter = nullptr;

    static void deleteSelectedNodes(MainWindow& window) {
        window.findChild<NodesPage*>(QStringLiteral("nodesPage"))->deleteSelectedNodes();
    }

    int listCalls() const { return cloud->callCount(sim::kCloud, "GET", "/api/cloud/nodes"); }

    std::unique_ptr<MainWindow> openLoadedWindow() {
        const int before = listCalls();
        settings::timing.versionCheckDelayMs = 600000;
        auto window = createClientWindow();
        // A node filter like every page keeps, rebuilt after each load.
        filter = new NodeFilterCombo(window.get());
        window->whenNodesLoaded(filter, [this, w = window.get()] { filter->rebuild(w->nodes()); });
        // The start-up load is queued; wait until it has run to its end.
        const bool loaded = QTest::qWaitFor([&] { return listCalls() > before && window->busyCount() == 0; });
        return loaded ? std::move(window) : nullptr;
    }

    void selectRows(MainWindow& window, const QList<int>& rows) {
        QTableWidget* table = nodesTable(window);
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

private Q_SLOTS:
    void init() {
        testsupport::clearSettings();
        ui::testing::setScripted(true);
        ui::testing::reset();
        crypto::clearKeyCache();
        cloud = std::make_unique<sim::Simulator>();
        QVERIFY(cloud->start());
        qputenv("ONDIVO_CLOUD_API_URL", cloud->cloudUrl().toUtf8());
        cloud->addAccount(kUser, kPassword);
        signInState() = {kUser, kPassword, cloud->login(kUser, kPassword)};
        QVERIFY(!signInState().token.isEmpty());
    }
    void cleanup() {
        QVERIFY(!QApplication::overrideCursor());
        cloud.reset();
    }

    void startupLoadOpensEnvelopesInOrder() {
        const QString a =
            cloud->addNode(kUser, kPassword, QStringLiteral("东京 1"), server("10.0.0.1", "tokyo"));
        // Sealed before the password was changed elsewhere: no longer opens.
        cloud->addNode(kUser, QStringLiteral("old password"), QStringLiteral("旧节点"),
                       server("10.0.0.2", "old"));
        // Blank entry names: the sealed display name counts, else the server's own name.
        const QString c = cloud->addSealedNode(kUser, QStringLiteral(" "),
                                               crypto::sealNode(server("10.0.0.3", "srv-c", "封装名")));
        const QString d = cloud->addSealedNode(kUser, QStringLiteral(" "),
                                               crypto::sealNode(server("10.0.0.4", "srv-d", " ")));
        cloud->addSealedNode(kUser, QStringLiteral("坏的"), QStringLiteral("{\"v\":1,\"salt\":\"AAAA\"}"));
        cloud->addNode(kUser, kPassword, QStringLiteral("无地址"), server(QString(), "no-host"));

        auto window = openLoadedWindow();
        QVERIFY(window);
        const QList<Node>& nodes = window->nodes();
        QCOMPARE(labelsOf(nodes), (QStringList{"东京 1", "封装名", "srv-d"}));
        QCOMPARE(nodes[0].id, a);
        QCOMPARE(nodes[1].id, c);
        QCOMPARE(nodes[2].id, d);
        QCOMPARE(nodes[0].host, QStringLiteral("10.0.0.1"));
        QCOMPARE(nodes[0].agentApi.token, QStringLiteral("agent-token"));
        QCOMPARE(window->statusText(), QStringLiteral("已登录 alice    云端节点: 3"));
        QCOMPARE(nodesTable(*window)->rowCount(), 3);
        QCOMPARE(filter->count(), 4);
        QCOMPARE(filter->itemData(3).toString(), d);
        QVERIFY(ui::testing::shown().isEmpty());
    }

    // A failed load warns and keeps what was there: an error status, no answer at all, or a body
    // that is not the list.
    void failedLoadKeepsList_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<bool>("malformed");
        QTest::newRow("server error") << 500 << false << false;
        QTest::newRow("unauthorised") << 401 << false << false;
        QTest::newRow("no answer (status 0)") << 0 << true << false;
        QTest::newRow("not JSON") << 0 << false << true;
    }
    void failedLoadKeepsList() {
        QFETCH(int, status);
        QFETCH(bool, hang);
        QFETCH(bool, malformed);
        cloud->addNode(kUser, kPassword, QStringLiteral("A"), server("10.0.0.1", "a"));
        cloud->addNode(kUser, kPassword, QStringLiteral("B"), server("10.0.0.2", "b"));
        auto window = openLoadedWindow();
        QVERIFY(window);
        QCOMPARE(window->nodes().size(), 2);

        net::timing.blockingIdleTimeoutMs = 300;
        sim::Fault fault;
        fault.status = status;
        fault.hang = hang;
        fault.malformedJson = malformed;
        cloud->setFault(sim::kCloud, "GET", "/api/cloud/nodes", fault);
        window->setStatusText(QStringLiteral("before"));
        window->reloadNodes(true);

        QCOMPARE(textsOf(ui::testing::shown(), "warning"), QStringList{QStringLiteral("加载云端节点失败")});
        QCOMPARE(labelsOf(window->nodes()), (QStringList{"A", "B"}));
        QCOMPARE(nodesTable(*window)->rowCount(), 2);
        QCOMPARE(window->busyCount(), 0);
        QCOMPARE(window->statusText(), QStringLiteral("节点加载完成"));
    }

    void importUsesClipboardAndUploadsSealedNode() {
        const Node fresh = server("192.0.2.10", "fresh-srv");
        QGuiApplication::clipboard()->setText(importCodeFor(fresh));
        auto window = openLoadedWindow();
        QVERIFY(window);
        QCOMPARE(window->nodes().size(), 0);

        QString prefilled;
        QString title;
        QString placeholder;
        ui::testing::queueDialog([&](QDialog& dialog) {
            auto& import = dynamic_cast<ImportNodeDialog&>(dialog);
            title = dialog.windowTitle();
            prefilled = import.codeEdit()->toPlainText();
            placeholder = import.nameEdit()->placeholderText();
            import.nameEdit()->setText(QStringLiteral("  生产服务器 1 "));
            return int(QDialog::Accepted);
        });
        window->importNode();

        QCOMPARE(title, QStringLiteral("导入节点"));
        QCOMPARE(placeholder, QStringLiteral("例如：生产服务器 1"));
        QCOMPARE(prefilled, importCodeFor(fresh));
        QCOMPARE(textsOf(ui::testing::shown(), "warning"), QStringList());
        const QJsonArray stored = cloud->cloudNodes(kUser);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].toObject().value("displayName").toString(), QStringLiteral("生产服务器 1"));
        const auto opened = crypto::openNode(stored[0].toObject().value("encryptedBlob").toString());
        QVERIFY(opened.has_value());
        QCOMPARE(opened->host, QStringLiteral("192.0.2.10"));
        QCOMPARE(opened->displayName, QStringLiteral("生产服务器 1"));
        QCOMPARE(labelsOf(window->nodes()), QStringList{QStringLiteral("生产服务器 1")});
        QCOMPARE(window->statusText(), QStringLiteral("已登录 alice    云端节点: 1"));
    }

    void badImportUploadsNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("warning");
        const QString good = importCodeFor(server("192.0.2.10", "x"));
        Node keyless = server("192.0.2.11", "y");
        keyless.privateKey.clear();
        const QString invalid = QStringLiteral("剪贴板里没有有效的 Import Code。");
        QTest::newRow("empty name") << " " << good << QStringLiteral("请输入节点名称。");
        QTest::newRow("trailing junk") << "n" << good + QStringLiteral(" thanks") << invalid;
        QTest::newRow("no private key") << "n" << importCodeFor(keyless) << invalid;
        QTest::newRow("invalid base64") << "n" << QStringLiteral("ondivo://node?data=!!!@@@###") << invalid;
        QTest::newRow("plain text") << "n" << QStringLiteral("hello") << invalid;
    }
    void badImportUploadsNothing() {
        QFETCH(QString, name);
        QFETCH(QString, code);
        QFETCH(QString, warning);
        auto window = openLoadedWindow();
        QVERIFY(window);
        ui::testing::queueDialog([&](QDialog& dialog) {
            auto& import = dynamic_cast<ImportNodeDialog&>(dialog);
            import.nameEdit()->setText(name);
            import.codeEdit()->setPlainText(code);
            return int(QDialog::Accepted);
        });
        window->importNode();
        QCOMPARE(textsOf(ui::testing::shown(), "warning"), QStringList{warning});
        QCOMPARE(cloud->callCount(sim::kCloud, "POST", "/api/cloud/nodes"), 0);
        QVERIFY(cloud->cloudNodes(kUser).isEmpty());
    }

    void cancelledImportDoesNothing() {
        auto window = openLoadedWindow();
        QVERIFY(window);
        const int calls = listCalls();
        window->importNode(); // no handler queued: the dialog is cancelled
        QCOMPARE(cloud->callCount(sim::kCloud, "POST", "/api/cloud/nodes"), 0);
        QCOMPARE(listCalls(), calls);
        QCOMPARE(textsOf(ui::testing::shown(), "warning"), QStringList());
    }

    void failedUploadWarns_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hang");
        QTest::newRow("refused") << 500 << false;
        QTest::newRow("no answer") << 0 << true;
    }
    void failedUploadWarns() {
        QFETCH(int, status);
        QFETCH(bool, hang);
        auto window = openLoadedWindow();
        QVERIFY(window);
        net::timing.blockingIdleTimeoutMs = 300;
        sim::Fault fault;
        fault.status = status;
        fault.hang = hang;
        cloud->setFault(sim::kCloud, "POST", "/api/cloud/nodes", fault);
        const int calls = listCalls();
        ui::testing::queueDialog([](QDialog& dialog) {
            auto& import = dynamic_cast<ImportNodeDialog&>(dialog);
            import.nameEdit()->setText(QStringLiteral("n"));
            import.codeEdit()->setPlainText(importCodeFor(server("192.0.2.10", "x")));
            return int(QDialog::Accepted);
        });
        window->importNode();
        QCOMPARE(textsOf(ui::testing::shown(), "warning"), QStringList{QStringLiteral("上传节点失败。")});
        QCOMPARE(listCalls(), calls);
    }

    void deleteAsksThenDeletes() {
        cloud->addNode(kUser, kPassword, QStringLiteral("A"), server("10.0.0.1", "a"));
        cloud->addNode(kUser, kPassword, QStringLiteral("B"), server("10.0.0.2", "b"));
        cloud->addNode(kUser, kPassword, QStringLiteral("C"), server("10.0.0.3", "c"));
        auto window = openLoadedWindow();
        QVERIFY(window);

        selectRows(*window, {1});
        deleteSelectedNodes(*window); // answered No
        QCOMPARE(textsOf(ui::testing::takeShown(), "question"),
                 QStringList{QStringLiteral("确定删除节点 B ?")});
        QCOMPARE(window->nodes().size(), 3);

        selectRows(*window, {0, 2});
        ui::testing::queueAnswer(true);
        deleteSelectedNodes(*window);
        const auto shown = ui::testing::takeShown();
        QCOMPARE(textsOf(shown, "question"), QStringList{QStringLiteral("确定删除选中的 2 个节点？")});
        QCOMPARE(textsOf(shown, "warning"), QStringList());
        QCOMPARE(labelsOf(window->nodes()), QStringList{QStringLiteral("B")});
        QCOMPARE(cloud->cloudNodes(kUser).size(), 1);
        QCOMPARE(window->statusText(), QStringLiteral("已登录 alice    云端节点: 1"));
    }

    void nodeInUseOffersForcedDeletion() {
        const sim::AgentInfo agent = cloud->startAgent();
        const QString id =
            cloud->addNode(kUser, kPassword, QStringLiteral("直播机"),
                           sim::Simulator::agentNode(agent, QStringLiteral("live-srv")), agent.name);
        cloud->addLiveRoom(agent.name, QJsonObject{{"name", "晚间直播"}, {"cloudNodeId", id}});
        cloud->addLiveRoom(agent.name, QJsonObject{{"name", "早间直播"}, {"cloudNodeId", id}});
        auto window = openLoadedWindow();
        QVERIFY(window);
        QCOMPARE(window->nodes().size(), 1);
        const QString inUse =
            QStringLiteral("节点 直播机 正在被 2 个直播房间使用。\n\n删除节点后，这些房间会解除节点绑定，"
                           "正在推流或重试中的房间会标记为异常。\n\n关联房间:\n晚间直播\n早间直播"
                           "\n\n是否继续删除？");

        // Declining the forced deletion is reported as a failure, and the list is reloaded anyway.
        selectRows(*window, {0});
        ui::testing::queueAnswer(true);
        ui::testing::queueAnswer(false);
        int calls = listCalls();
        deleteSelectedNodes(*window);
        auto shown = ui::testing::takeShown();
        QCOMPARE(textsOf(shown, "question"), (QStringList{QStringLiteral("确定删除节点 直播机 ?"), inUse}));
        QCOMPARE(textsOf(shown, "warning"),
                 QStringList{QStringLiteral("删除节点失败:\n\n直播机: 已取消删除")});
        QCOMPARE(listCalls(), calls + 1);
        QCOMPARE(window->nodes().size(), 1);
        QCOMPARE(cloud->callCount(sim::kCloud, "DELETE", "/api/cloud/nodes/" + id), 1);

        selectRows(*window, {0});
        ui::testing::queueAnswer(true);
        ui::testing::queueAnswer(true);
        calls = listCalls();
        deleteSelectedNodes(*window);
        shown = ui::testing::takeShown();
        QCOMPARE(textsOf(shown, "question").size(), 2);
        QCOMPARE(textsOf(shown, "warning"), QStringList());
        QCOMPARE(listCalls(), calls + 1);
        QVERIFY(window->nodes().isEmpty());
        QVERIFY(cloud->cloudNodes(kUser).isEmpty());
        QCOMPARE(cloud->callCount(sim::kCloud, "DELETE", "/api/cloud/nodes/" + id), 3);
    }

    void refusedDeletionsAreListed() {
        cloud->addNode(kUser, kPassword, QStringLiteral("A"), server("10.0.0.1", "a"));
        cloud->addNode(kUser, kPassword, QStringLiteral("B"), server("10.0.0.2", "b"));
        auto window = openLoadedWindow();
        QVERIFY(window);
        sim::Fault fault;
        fault.status = 403;
        fault.errorText = QStringLiteral("无权删除");
        fault.times = 1;
        cloud->setFault(sim::kCloud, "DELETE", "/api/cloud/nodes/*", fault);
        selectRows(*window, {0, 1});
        ui::testing::queueAnswer(true);
        deleteSelectedNodes(*window);
        QCOMPARE(textsOf(ui::testing::shown(), "warning"),
                 QStringList{QStringLiteral("删除节点失败:\n\nA: 无权删除")});
        QCOMPARE(labelsOf(window->nodes()), QStringList{QStringLiteral("A")});
        QCOMPARE(window->busyCount(), 0);
    }

    void nothingSelectedDoesNothing() {
        auto window = openLoadedWindow();
        QVERIFY(window);
        deleteSelectedNodes(*window);
        QVERIFY(ui::testing::shown().isEmpty());
    }
};

ONDIVO_TEST_MAIN_GUI(TestCloudNodeStore)
#include "tst_cloudnodestore.moc"
