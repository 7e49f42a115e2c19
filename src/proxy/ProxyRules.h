#pragma once

#include "net/AgentEndpoint.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

// The widget-free rules of the proxy page: what a status reply turns a row into, the connection URL and
// the account defaults offered for new proxies and bridges.
namespace proxy {

inline constexpr int kProxyColumnCount = 13;
inline constexpr char kStateUnknown[] = "未知";
inline constexpr char kStateNoAgent[] = "未接入";
inline constexpr char kStateOffline[] = "离线";
inline constexpr char kStateFailed[] = "失败";
inline constexpr const char* kNoAgentText = kNoAgentEndpointText;
// More connections than this from a peer are read as this many, so sums over Nodes stay in range.
inline constexpr int kMaxActiveConnections = 1000000;

// Where a running proxy is dialled and with which account; all empty while it is not running.
struct ConnectionData {
    QString socksAddr;
    QString username;
    QString password;
    bool isComplete() const { return !socksAddr.isEmpty() && !username.isEmpty() && !password.isEmpty(); }
};

// What one proxy row shows: the texts of columns 0 and 3 to 12 (columns 1 and 2 name the Node) and the
// connection data kept with column 0.
struct ProxyRowView {
    QString state;
    bool running = false;
    int activeConnections = 0;
    QStringList cells; // columns 3..12, ten texts
    ConnectionData connection;
};

// "运行中", "已启用" or "已停止".
QString proxyStateWord(const QJsonObject& status);
// Distinct client addresses: "clientIp", else "client" without its port suffix.
int distinctClientCount(const QJsonArray& connections);
// Seconds (possibly fractional or negative) as the uptime text; negative counts as 0.
QString uptimeText(double seconds);

ProxyRowView proxyRowFromStatus(const QJsonObject& status);
ProxyRowView failedProxyRow(const QString& state, const QString& errorText);
// A row right after the Node list was loaded.
ProxyRowView unknownProxyRow();

// The row a poll reply makes: no HTTP answer -> "离线" with the transport's reason; an HTTP error or an
// error reply -> "失败"; otherwise the status.
ProxyRowView proxyRowFromPoll(bool networkError, const QString& transportError, int httpStatus,
                              const QJsonObject& reply);

// What a question before stopping or deleting a proxy or bridge says is live: "有 N 个活动连接" while
// running ones carry connections, "正在运行" while they run idle, empty when nothing runs.
QString liveNote(int runningCount, int activeConnections);
// The questions before "停止代理" on these Nodes and before deleting a bridge.
QString stopProxiesQuestion(const QStringList& nodeLabels, int runningCount, int activeConnections);
QString deleteBridgeQuestion(const QString& bridgeName, bool running, int activeConnections);

// What a table or the status line shows for a password: a fixed mask that does not tell its length,
// or empty for none.
QString maskedPassword(const QString& password);
// The connection URL as the status line may show it: the password masked.
QString maskedSocksUrl(const QString& username, const QString& address);

// "socks5://user:password@address" with user and password percent-encoded (all but unreserved
// characters, UTF-8 for the rest); the address is used as given.
QString socksUrl(const QString& username, const QString& password, const QString& address);

// The port a new entry point listens on: the preferred one when nothing on its Node holds it, else the
// next free one above it (after 65535 the search goes on from 1024); 0 when every port is taken.
int firstFreePort(int preferred, const QSet<int>& taken);

// A fresh password for a proxy account: `length` characters from an alphabet without look-alikes,
// drawn from the system's cryptographic random source. Empty only when that source fails.
QString randomProxyPassword(int length = 20);

// The account defaults offered for "启动代理" and for new bridges.
struct ProxyDefaults {
    int port = 1080;
    QString username = QStringLiteral("ondivo");
    QString password;

    // Empty user name (after trimming) or empty password.
    bool isComplete() const { return !username.trimmed().isEmpty() && !password.isEmpty(); }
};

// The stored defaults. When no readable password is stored, a random one is proposed and stored at once,
// so every later read and the first start use the same text.
ProxyDefaults loadProxyDefaults();
// Port, trimmed user name and the password as typed (locally protected).
void saveProxyDefaults(const ProxyDefaults& defaults);

} // namespace proxy
