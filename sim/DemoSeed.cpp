#include "Simulator.h"

namespace sim {

namespace {

struct DemoNode {
    const char* agentName;
    const char* displayName;
    const char* serverName;
    const char* publicHost;
    const char* version;
};

const DemoNode kDemoNodes[] = {
    {"hk-1", "香港 1", "srv-hk-01", "203.0.113.11", "0.5.30"},
    {"tokyo-1", "东京 1", "srv-tyo-01", "203.0.113.12", "0.5.41"},
    {"sg-1", "新加坡 1", "srv-sg-01", "203.0.113.13", "0.5.41"},
    {"la-1", "洛杉矶 1", "srv-la-01", "203.0.113.14", "0.4.9"},
    {"fra-1", "法兰克福 1", "srv-fra-01", "203.0.113.15", "0.5.41"},
};

QJsonObject liveRoom(const QString& name, const QString& mode, const QString& video, const QString& source,
                     const QString& folder, const QString& push, const QString& status) {
    return {{QStringLiteral("name"), name},          {QStringLiteral("streamMode"), mode},
            {QStringLiteral("videoPath"), video},    {QStringLiteral("sourceUrl"), source},
            {QStringLiteral("audioFolder"), folder}, {QStringLiteral("muteVideoAudio"), true},
            {QStringLiteral("pushUrl"), push},       {QStringLiteral("loopEnabled"), true},
            {QStringLiteral("status"), status}};
}

void seedHongKong(Simulator& sim) {
    const QString a = QStringLiteral("hk-1");
    const QJsonObject main = sim.addRtmpRoom(a, QStringLiteral("主直播间"), true, true);
    sim.addRtmpRoom(a, QStringLiteral("备用直播间"), true, false);
    sim.addRtmpRoom(a, QStringLiteral("测试房间"), false, false);
    sim.addVideo(a, QStringLiteral("product-intro.mp4"), 734003200);
    sim.addVideo(a, QStringLiteral("2024/night-show.mkv"), 2147483648LL);
    sim.addVideo(a, QStringLiteral("loop-bg.mov"), 52428800);
    for (int i = 1; i <= 6; ++i)
        sim.addAudioFile(a, QStringLiteral("轻音乐"), QStringLiteral("track-%1.mp3").arg(i),
                         5200000 + i * 1000);
    sim.addAudioFile(a, QStringLiteral("lofi"), QStringLiteral("lofi-01.m4a"), 3100000);
    sim.addLiveRoom(a, liveRoom(QStringLiteral("抖音主号"), QStringLiteral("file_to_rtmp"),
                                QStringLiteral("product-intro.mp4"), QString(), QString(),
                                QStringLiteral("rtmp://push.example.com/live/main-key"),
                                QStringLiteral("streaming")));
    const QJsonObject retrying = sim.addLiveRoom(
        a, liveRoom(QStringLiteral("视频号"), QStringLiteral("video_random_audio_to_rtmp"),
                    QStringLiteral("loop-bg.mov"), QString(), QStringLiteral("轻音乐"),
                    QStringLiteral("rtmp://push.example.com/live/wx-key"), QStringLiteral("streaming")));
    sim.simulatePushRetry(a, retrying.value(QStringLiteral("id")).toString(), 30);
    sim.addLiveRoom(a, liveRoom(QStringLiteral("转推 B 站"), QStringLiteral("pull_stream_to_rtmp"), QString(),
                                main.value(QStringLiteral("playUrl")).toString(), QString(),
                                QStringLiteral("rtmp://live-push.example.net/live/bili-key"),
                                QStringLiteral("configured")));
    sim.addLiveRoom(a, QJsonObject{{QStringLiteral("name"), QStringLiteral("新房间")}});
    sim.startProxy(a, 1080, QStringLiteral("ondivo"), QStringLiteral("pelrand"));
    sim.addBridge(a, {{QStringLiteral("name"), QStringLiteral("美国账号代理")},
                      {QStringLiteral("port"), 20001},
                      {QStringLiteral("username"), QStringLiteral("ondivo")},
                      {QStringLiteral("password"), QStringLiteral("pelrand")},
                      {QStringLiteral("upstreamHost"), QStringLiteral("198.51.100.40")},
                      {QStringLiteral("upstreamPort"), 1080},
                      {QStringLiteral("upstreamUsername"), QStringLiteral("us-user")},
                      {QStringLiteral("upstreamPassword"), QStringLiteral("us-pass")},
                      {QStringLiteral("running"), true}});
    sim.addBridge(a, {{QStringLiteral("name"), QStringLiteral("待配置中转")},
                      {QStringLiteral("port"), 20002},
                      {QStringLiteral("username"), QStringLiteral("ondivo")},
                      {QStringLiteral("password"), QStringLiteral("pelrand")}});
}

void seedTokyo(Simulator& sim) {
    const QString a = QStringLiteral("tokyo-1");
    sim.addRtmpRoom(a, QStringLiteral("日本站"), true, true);
    sim.addVideo(a, QStringLiteral("jp-promo.mp4"), 314572800);
    sim.addAudioFile(a, QStringLiteral("bgm"), QStringLiteral("bgm-01.mp3"), 4400000);
    sim.addLiveRoom(a, liveRoom(QStringLiteral("日本直播"), QStringLiteral("file_to_rtmp"),
                                QStringLiteral("jp-promo.mp4"), QString(), QString(),
                                QStringLiteral("rtmp://push.example.jp/live/jp-key"),
                                QStringLiteral("stopped")));
}

} // namespace

Simulator::DemoAccount seedDemoContent(Simulator& sim) {
    const Simulator::DemoAccount account{QStringLiteral("demo"), QStringLiteral("demo123456")};
    sim.addAccount(account.username, account.password);

    QList<Node> nodes;
    QStringList agentNames;
    for (const DemoNode& demo : kDemoNodes) {
        AgentOptions options;
        options.name = QString::fromUtf8(demo.agentName);
        options.version = QString::fromUtf8(demo.version);
        options.publicHost = QString::fromUtf8(demo.publicHost);
        options.tooOld = options.name == QLatin1String("la-1");
        options.gostInstalled = options.name != QLatin1String("tokyo-1");
        options.mediaMtxRunning = options.name != QLatin1String("sg-1");
        const AgentInfo info = sim.startAgent(options);
        Node node = Simulator::agentNode(info, QString::fromUtf8(demo.serverName),
                                         QString::fromUtf8(demo.displayName));
        node.host = options.publicHost;
        nodes.append(node);
        agentNames.append(info.name);
    }
    // A Node whose Agent was never set up: the nodes page shows it as "未接入".
    Node bare;
    bare.displayName = QStringLiteral("新购服务器");
    bare.name = QStringLiteral("srv-new-01");
    bare.host = QStringLiteral("203.0.113.16");
    bare.privateKey = QStringLiteral(
        "-----BEGIN OPENSSH PRIVATE KEY-----\nsimulated-new\n-----END OPENSSH PRIVATE KEY-----\n");
    bare.agentApi.host = bare.host;
    nodes.append(bare);
    agentNames.append(QString());

    sim.addNodes(account.username, account.password, nodes, agentNames);
    seedHongKong(sim);
    seedTokyo(sim);
    Usage busy;
    busy.cpu = 87.5;
    busy.memoryUsedPercent = 96.2;
    busy.diskUsedPercent = 88.4;
    busy.rxRate = 12.5 * 1024 * 1024;
    busy.txRate = 3.2 * 1024 * 1024;
    sim.pinUsage(QStringLiteral("sg-1"), busy);
    sim.stopAgent(QStringLiteral("fra-1")); // reachable address, nothing listening: "离线"
    sim.setBrowserProfiles(account.username,
                           QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("p1")},
                                                  {QStringLiteral("name"), QStringLiteral("美国 Camoufox")},
                                                  {QStringLiteral("browser"), QStringLiteral("camoufox")},
                                                  {QStringLiteral("networkMode"), QStringLiteral("proxy")},
                                                  {QStringLiteral("locale"), QStringLiteral("en-US")}},
                                      QJsonObject{{QStringLiteral("id"), QStringLiteral("p2")},
                                                  {QStringLiteral("name"), QStringLiteral("日本 Chrome")},
                                                  {QStringLiteral("browser"), QStringLiteral("chrome")},
                                                  {QStringLiteral("networkMode"), QStringLiteral("direct")},
                                                  {QStringLiteral("locale"), QStringLiteral("ja-JP")}}});
    return account;
}

} // namespace sim
