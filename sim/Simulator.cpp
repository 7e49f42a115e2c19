#include "Simulator.h"

#include "AgentService.h"
#include "CloudService.h"
#include "HttpHost.h"
#include "crypto/NodeEnvelope.h"
#include "model/SignInState.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentMap>

#include <map>
#include <mutex>

namespace sim {

using namespace detail;

struct Simulator::Impl {
    Options options;
    std::unique_ptr<QTemporaryDir> tempDir;
    QString dataDir;
    StopSignal stop;
    FaultTable faults;
    AgentSettings agentSettings;
    std::unique_ptr<CloudService> cloud;
    std::unique_ptr<HttpHost> cloudHost;
    mutable std::mutex agentsMutex;
    std::vector<std::unique_ptr<AgentService>> agents; // in start order
    DemoAccount demoAccount;
    bool started = false;

    AgentService* find(const QString& name) const {
        std::lock_guard lock(agentsMutex);
        for (const auto& agent : agents)
            if (agent->info().name == name)
                return agent.get();
        return nullptr;
    }

    std::vector<AgentService*> all() const {
        std::lock_guard lock(agentsMutex);
        std::vector<AgentService*> list;
        for (const auto& agent : agents)
            list.push_back(agent.get());
        return list;
    }
};

void installControlRoutes(Simulator& sim, HttpHost& host);
Simulator::DemoAccount seedDemoContent(Simulator& sim);

Simulator::Simulator() : Simulator(Options()) {
}

Simulator::Simulator(const Options& options) : d(std::make_unique<Impl>()) {
    d->options = options;
    if (options.dataDir.isEmpty()) {
        d->tempDir = std::make_unique<QTemporaryDir>();
        d->dataDir = d->tempDir->path();
    } else {
        d->dataDir = QDir(options.dataDir).absolutePath();
        QDir().mkpath(d->dataDir);
    }
    CloudService::Hooks hooks;
    hooks.roomsBoundTo = [this](const QString& nodeId) {
        QStringList names;
        for (AgentService* agent : d->all())
            names += agent->roomsBoundTo(nodeId);
        return names;
    };
    hooks.unbindRooms = [this](const QString& nodeId) {
        for (AgentService* agent : d->all())
            agent->unbindRooms(nodeId);
    };
    d->cloud = std::make_unique<CloudService>(hooks);
    d->agentSettings.releaseVersion = [this] {
        return d->cloud->agentReleaseVersion();
    };
}

Simulator::~Simulator() {
    stop();
}

bool Simulator::start() {
    if (d->started)
        return true;
    d->stop.reset();
    d->cloudHost = std::make_unique<HttpHost>(QString::fromLatin1(kCloud), d->faults, d->stop);
    d->cloud->installRoutes(*d->cloudHost);
    installControlRoutes(*this, *d->cloudHost);
    if (!d->cloudHost->listen(d->options.cloudPort))
        return false;
    d->cloud->setBaseUrl(d->cloudHost->url());
    d->started = true;
    return true;
}

void Simulator::stop() {
    d->stop.raise();
    // Close every listening socket first, so the keep-alive waits of all servers overlap.
    if (d->cloudHost)
        d->cloudHost->close();
    for (AgentService* agent : d->all())
        agent->host().close();
    if (d->cloudHost)
        d->cloudHost->stop();
    for (AgentService* agent : d->all())
        agent->host().stop();
    d->started = false;
}

QString Simulator::cloudUrl() const {
    return d->cloudHost ? d->cloudHost->url() : QString();
}
int Simulator::cloudPort() const {
    return d->cloudHost ? d->cloudHost->port() : 0;
}
QString Simulator::dataDir() const {
    return d->dataDir;
}

// ---- Cloud ----

void Simulator::addAccount(const QString& username, const QString& password) {
    d->cloud->addAccount(username, password);
}

QString Simulator::login(const QString& username, const QString& password) {
    return d->cloud->login(username, password);
}

namespace {

// The envelope code reads the process-wide sign-in state, which in-process tests share with the
// client under test; it is swapped only for the duration of the sealing.
QStringList sealAll(const QString& username, const QString& password, const QList<Node>& nodes) {
    const SignInState saved = signInState();
    signInState().username = username;
    signInState().password = password;
    const QStringList blobs = QtConcurrent::blockingMapped<QStringList>(
        nodes, [](const Node& node) { return crypto::sealNode(node); });
    signInState() = saved;
    return blobs;
}

} // namespace

QString Simulator::addNode(const QString& username, const QString& password, const QString& displayName,
                           const Node& node, const QString& agentName) {
    Node copy = node;
    if (!displayName.isEmpty())
        copy.displayName = displayName;
    return addNodes(username, password, {copy}, agentName.isEmpty() ? QStringList() : QStringList{agentName})
        .value(0);
}

QStringList Simulator::addNodes(const QString& username, const QString& password, const QList<Node>& nodes,
                                const QStringList& agentNames) {
    if (d->cloud->login(username, password).isEmpty())
        d->cloud->addAccount(username, password);
    const QStringList blobs = sealAll(username, password, nodes);
    QStringList ids;
    for (int i = 0; i < nodes.size(); ++i) {
        const QString id = d->cloud->addNode(username, nodes[i].displayName, blobs.value(i));
        ids.append(id);
        if (!agentNames.value(i).isEmpty())
            linkNodeToAgent(id, agentNames[i]);
    }
    return ids;
}

QString Simulator::addSealedNode(const QString& username, const QString& displayName,
                                 const QString& encryptedBlob) {
    return d->cloud->addNode(username, displayName, encryptedBlob);
}

void Simulator::linkNodeToAgent(const QString& nodeId, const QString& agentName) {
    if (AgentService* agent = d->find(agentName))
        agent->setBoundNodeId(nodeId);
}

void Simulator::setInUseRoomNameLimit(int limit) {
    d->cloud->setNamedRoomLimit(limit);
}

QJsonArray Simulator::cloudNodes(const QString& username) const {
    return d->cloud->nodes(username);
}

void Simulator::setAgentRelease(const QString& version, const QJsonObject& changelog) {
    d->cloud->setAgentRelease(version, changelog);
}
QString Simulator::agentReleaseVersion() const {
    return d->cloud->agentReleaseVersion();
}
void Simulator::setClientRelease(const QString& version, const QJsonObject& changelog) {
    d->cloud->setClientRelease(version, changelog);
}
bool Simulator::setClientPackageFile(const QString& filePath, const QString& version) {
    return d->cloud->setClientPackageFile(filePath, version);
}
void Simulator::setPackageOptions(const PackageOptions& options) {
    d->cloud->setPackageOptions(options);
}
QString Simulator::packagePath() const {
    return QString::fromLatin1(CloudService::kPackageRoute);
}
QString Simulator::packageUrl() const {
    return cloudUrl() + packagePath();
}
void Simulator::setIpGeoReply(const QJsonObject& reply) {
    d->cloud->setIpGeoReply(reply);
}
void Simulator::setBrowserProfiles(const QString& username, const QJsonArray& profiles) {
    d->cloud->setBrowserProfiles(username, profiles);
}

// ---- Agents ----

AgentInfo Simulator::startAgent(const AgentOptions& options) {
    AgentOptions opts = options;
    {
        std::lock_guard lock(d->agentsMutex);
        if (opts.name.isEmpty())
            opts.name = QStringLiteral("agent-%1").arg(d->agents.size() + 1);
    }
    if (d->find(opts.name))
        return {};
    const QString dir = d->dataDir + QStringLiteral("/agents/") + opts.name;
    auto agent = std::make_unique<AgentService>(opts, dir, d->agentSettings, d->faults, d->stop);
    if (!agent->listen())
        return {};
    const AgentInfo info = agent->info();
    std::lock_guard lock(d->agentsMutex);
    d->agents.push_back(std::move(agent));
    return info;
}

QList<AgentInfo> Simulator::agents() const {
    QList<AgentInfo> list;
    for (AgentService* agent : d->all())
        list.append(agent->info());
    return list;
}

AgentInfo Simulator::agent(const QString& name) const {
    AgentService* agent = d->find(name);
    return agent ? agent->info() : AgentInfo();
}

Node Simulator::agentNode(const AgentInfo& agent, const QString& name, const QString& displayName) {
    Node node;
    node.name = name;
    node.displayName = displayName;
    node.host = QStringLiteral("127.0.0.1");
    node.port = 22;
    node.username = QStringLiteral("root");
    node.privateKey =
        QStringLiteral(
            "-----BEGIN OPENSSH PRIVATE KEY-----\nsimulated-%1\n-----END OPENSSH PRIVATE KEY-----\n")
            .arg(agent.name);
    node.agentApi.scheme = QStringLiteral("http");
    node.agentApi.host = QStringLiteral("127.0.0.1");
    node.agentApi.port = agent.port;
    node.agentApi.token = agent.token;
    return node;
}

QString Simulator::importCodeFor(const Node& node) {
    const QByteArray json = QJsonDocument(nodeToJson(node)).toJson(QJsonDocument::Compact);
    return QLatin1String(kImportCodePrefix) +
           QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void Simulator::stopAgent(const QString& name) {
    if (AgentService* agent = d->find(name))
        agent->host().stop();
}

bool Simulator::resumeAgent(const QString& name) {
    AgentService* agent = d->find(name);
    return agent && !d->stop.raised() && agent->host().resume();
}

#define WITH_AGENT(name, call)                                                                               \
    if (AgentService* agent = d->find(name))                                                                 \
        agent->call;

void Simulator::pinUsage(const QString& agentName, const Usage& usage) {
    WITH_AGENT(agentName, pinUsage(usage))
}
void Simulator::unpinUsage(const QString& agentName) {
    WITH_AGENT(agentName, unpinUsage())
}
void Simulator::setAgentVersion(const QString& agentName, const QString& version){
    WITH_AGENT(agentName,
               setVersion(version))} QString Simulator::agentVersion(const QString& agentName) const {
    AgentService* agent = d->find(agentName);
    return agent ? agent->version() : QString();
}
void Simulator::setAgentTooOld(const QString& agentName, bool tooOld) {
    WITH_AGENT(agentName, setTooOld(tooOld))
}
void Simulator::setRestartDurationMs(int ms) {
    d->agentSettings.restartDurationMs = ms;
}
void Simulator::setExecReply(const QString& agentName, int status, const QJsonObject& reply) {
    WITH_AGENT(agentName, setExecReply(status, reply))
}
void Simulator::setBridgeTestDurationMs(int ms) {
    d->agentSettings.bridgeTestDurationMs = ms;
}
void Simulator::setUploadChunkSize(const QString& agentName, qint64 bytes) {
    WITH_AGENT(agentName, setUploadChunkSize(bytes))
}

void Simulator::setUploadFaults(const QString& agentName, int failPercent, int dropPercent) {
    WITH_AGENT(agentName, setUploadFaults(failPercent, dropPercent))
}

void Simulator::setSparseUploads(const QString& agentName, bool on) {
    WITH_AGENT(agentName, setSparseUploads(on))
}

void Simulator::setSyntheticLists(const QString& agentName, int videos, int folders, int bridges){
    WITH_AGENT(agentName, setSyntheticLists(videos, folders, bridges))}

QJsonObject Simulator::addRtmpRoom(const QString& agentName, const QString& name, bool enabled, bool online) {
    AgentService* agent = d->find(agentName);
    return agent ? agent->addRtmpRoom(name, enabled, online) : QJsonObject();
}
void Simulator::setRtmpRoomOnline(const QString& agentName, const QString& roomId, bool online){
    WITH_AGENT(agentName, setRtmpRoomOnline(roomId, online))} QJsonObject
    Simulator::addLiveRoom(const QString& agentName, const QJsonObject& room) {
    AgentService* agent = d->find(agentName);
    return agent ? agent->addLiveRoom(room) : QJsonObject();
}
void Simulator::simulatePushRetry(const QString& agentName, const QString& roomId, int retryDelaySeconds) {
    WITH_AGENT(agentName, simulatePushRetry(roomId, retryDelaySeconds))
}
void Simulator::simulatePushFailure(const QString& agentName, const QString& roomId, const QString& error){
    WITH_AGENT(agentName, simulatePushFailure(roomId, error))} QJsonObject
    Simulator::addBridge(const QString& agentName, const QJsonObject& bridge) {
    AgentService* agent = d->find(agentName);
    return agent ? agent->addBridge(bridge) : QJsonObject();
}
void Simulator::startProxy(const QString& agentName, int port, const QString& username,
                           const QString& password) {
    WITH_AGENT(agentName, startProxy(port, username, password))
}

namespace {

QString createSized(const QString& path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return {};
    return path;
}

} // namespace

QString Simulator::addVideo(const QString& agentName, const QString& relativePath, qint64 size) {
    AgentService* agent = d->find(agentName);
    if (!agent || relativePath.contains(QLatin1String("..")))
        return {};
    return createSized(agent->videoDir() + QLatin1Char('/') + relativePath, size);
}

QString Simulator::addAudioFile(const QString& agentName, const QString& folder, const QString& fileName,
                                qint64 size) {
    AgentService* agent = d->find(agentName);
    if (!agent || folder.contains(QLatin1String("..")) || fileName.contains(QLatin1Char('/')))
        return {};
    return createSized(agent->audioDir() + QLatin1Char('/') + folder + QLatin1Char('/') + fileName, size);
}

QString Simulator::videoDirectory(const QString& agentName) const {
    AgentService* agent = d->find(agentName);
    return agent ? agent->videoDir() : QString();
}

QString Simulator::audioDirectory(const QString& agentName) const {
    AgentService* agent = d->find(agentName);
    return agent ? agent->audioDir() : QString();
}

QJsonObject Simulator::snapshot(const QString& agentName) const {
    AgentService* agent = d->find(agentName);
    return agent ? agent->snapshot() : QJsonObject();
}

// ---- Faults ----

void Simulator::setFault(const QString& target, const QString& method, const QString& path,
                         const Fault& fault) {
    d->faults.set(target, method, path, fault);
}
void Simulator::clearFault(const QString& target, const QString& method, const QString& path) {
    d->faults.clear(target, method, path);
}
void Simulator::clearFaults() {
    d->faults.clearAll();
}
int Simulator::callCount(const QString& target, const QString& method, const QString& path) const {
    return d->faults.calls(target, method, path);
}

QString Simulator::announcement() const {
    auto compact = [](const auto& json) {
        return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
    };
    QJsonArray agents;
    for (const AgentInfo& info : this->agents())
        agents.append(QJsonObject{{QStringLiteral("name"), info.name},
                                  {QStringLiteral("url"), info.url},
                                  {QStringLiteral("token"), info.token}});
    // Written by hand so "cloud" comes first, as readers of the line expect.
    QString text =
        QStringLiteral("ONDIVO_SIM {\"cloud\":\"%1\",\"agents\":%2").arg(cloudUrl(), compact(agents));
    if (!d->demoAccount.username.isEmpty())
        text += QStringLiteral(",\"account\":") +
                compact(QJsonObject{{QStringLiteral("username"), d->demoAccount.username},
                                    {QStringLiteral("password"), d->demoAccount.password}});
    return text + QLatin1Char('}');
}

Simulator::DemoAccount Simulator::seedDemo() {
    d->demoAccount = seedDemoContent(*this);
    return d->demoAccount;
}

} // namespace sim
