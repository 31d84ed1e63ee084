// The gateway configuration against the simulator's gateway on loopback:
// search, reading and writing the network registers, busy answers, and the
// input rules and MAC text checked against hand-worked values.
#include "network/GatewayConfig.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "core/ProgramState.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "sim/FaultSet.h"
#include "sim/GatewayServer.h"
#include "support/SettingsFixture.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace qv::network;

TEST(GatewayInputsTest, TheFirstBrokenRuleNamesItsTextAndInput) {
    // As inputsEndpoint shows, entries 0 to 3 form the address and entry 12 the port. A valid set
    // gives no problem.
    const GatewayInputs good{192, 168, 1, 10, 192, 168, 1, 1, 255, 255, 255, 0, 502};
    EXPECT_FALSE(validateGatewayInputs(good));
    struct Case {
        int input;
        int value;
        std::optional<InputProblem> problem;
    };
    // Each case changes one entry of the valid set. Entries 0 and 4 reject 9 and 193 while 10
    // passes. Entries 3 and 9 reject 256, and entry 11 takes 255. The port must lie from 500 to
    // 600. A problem carries a text number and the index of the failing entry.
    const Case cases[] = {
        {0, 9, InputProblem{9787, 0}},
        {0, 193, InputProblem{9787, 0}},
        {0, 10, std::nullopt},
        {4, 9, InputProblem{9789, 4}},
        {4, 193, InputProblem{9789, 4}},
        {9, 256, InputProblem{9788, 9}},
        {3, 256, InputProblem{9788, 3}},
        {12, 499, InputProblem{9790, 12}},
        {12, 601, InputProblem{9790, 12}},
        {12, 500, std::nullopt},
        {12, 600, std::nullopt},
        {11, 255, std::nullopt},
    };
    for (const Case& c : cases) {
        GatewayInputs in = good;
        in[c.input] = c.value;
        EXPECT_EQ(validateGatewayInputs(in), c.problem) << c.input << " = " << c.value;
    }
    EXPECT_EQ(inputsEndpoint(good), (GatewayEndpoint{QStringLiteral("192.168.1.10"), 502}));
}

TEST(GatewayInputsTest, MacIsTheLowByteOfEachRegister) {
    // Registers 0, 26, 171, 1, 2, 255 (the last with a high byte set).
    const QByteArray registers = QByteArray::fromHex("0000001a00ab0001000212ff");
    // Each two-byte register contributes only its low byte, written as two upper-case hex digits
    // and joined with dashes.
    EXPECT_EQ(gatewayMac(registers), QStringLiteral("00-1A-AB-01-02-FF"));
}

class GatewayConfigTest : public qvtest::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        // Saves the global timing so TearDown can restore it; the test runs with the shrunk copy.
        m_savedTiming = qv::commTiming();
        qv::commTiming() = qv::commTiming().shrunk(20);
        qvsim::GatewaySettings net;
        net.ip = {192, 168, 1, 10};
        net.router = {192, 168, 1, 1};
        net.mask = {255, 255, 255, 0};
        net.port = 510;
        net.mac = {0x00, 0x1A, 0xAB, 0x01, 0x02, 0xFF};
        gateway = std::make_unique<qvsim::GatewayServer>(
            qvsim::GatewayLineSettings{},
            qvsim::InstrumentIdentity{QStringLiteral("gw"), QStringLiteral("QV4500T"),
                                      QStringLiteral("1.30"), QStringLiteral("004501"), 250},
            net);
        QString error;
        // Port 0 lets the system choose. here takes the chosen port from the text after the last
        // colon of location().
        ASSERT_TRUE(gateway->listen(QHostAddress::LocalHost, 0, &error)) << qPrintable(error);
        // A port where nobody answers stands for the factory address.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        nobody = {QStringLiteral("127.0.0.1"), probe.serverPort()};
        probe.close();
        here = {QStringLiteral("127.0.0.1"), gateway->location().section(u':', -1).toInt()};
        qv::clearCancelComm();
    }

    // Undoes the global changes of SetUp and of the tests: channels are closed before the server
    // goes, then timing is restored, program state reset and settings handed back.
    void TearDown() override {
        qv::closeChannels();
        gateway.reset();
        qv::commTiming() = m_savedTiming;
        qv::state() = qv::ProgramState{};
        SettingsFixture::TearDown();
    }

    // The spec must parse, because the result is dereferenced. An empty spec, as the tests use it,
    // clears the faults.
    void faults(const char* spec) {
        gateway->unit().setFaults(*qvsim::FaultSet::parse(QString::fromLatin1(spec)));
    }

    // Reads a key from the gateway settings group; an absent key gives an empty string.
    static QString setting(const QString& key) {
        return qv::readSetting(qv::setting::GATEWAY, key, QString());
    }

    GatewayTiming timing{1, 1, 3};
    std::unique_ptr<qvsim::GatewayServer> gateway;
    GatewayEndpoint nobody;
    GatewayEndpoint here;
    qv::CommTiming m_savedTiming;
};

TEST_F(GatewayConfigTest, FoundAtTheSecondAddressReadAndWritten) {
    GatewayConfigurator cfg(nullptr, timing);
    QList<GatewayEndpoint> tried;
    // BuscaIP tries the first endpoint and then the second, calling the callback for each one it
    // tries. Finding the gateway at the second makes it current and stores its address and port in
    // settings.
    ASSERT_TRUE(cfg.BuscaIP(nobody, here, [&](const GatewayEndpoint& e) { tried << e; }));
    EXPECT_EQ(tried, (QList<GatewayEndpoint>{nobody, here}));
    EXPECT_EQ(cfg.current(), here);
    EXPECT_EQ(cfg.identification(), QString::fromUtf8("REF: QV4500T - SÉRIE: 004501"));
    EXPECT_EQ(cfg.mac(), QStringLiteral("00-1A-AB-01-02-FF"));
    EXPECT_EQ(setting(qv::setting::IP), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(setting(qv::setting::gatewayPortKey()), QString::number(here.port));

    GatewayInputs in{};
    // RecebeCnf fills the inputs from the gateway in the same order that validateGatewayInputs
    // uses.
    ASSERT_EQ(cfg.RecebeCnf(&in), GatewayResult::Done);
    EXPECT_EQ(in, (GatewayInputs{192, 168, 1, 10, 192, 168, 1, 1, 255, 255, 255, 0, 510}));

    const GatewayInputs next{10, 0, 0, 50, 10, 0, 0, 1, 255, 255, 0, 0, 520};
    // A write that ends Done moves current and the stored settings to the endpoint just written.
    ASSERT_EQ(cfg.EnviaCnf(next), GatewayResult::Done);
    const qvsim::GatewaySettings& applied = gateway->unit().applied();
    EXPECT_EQ(applied.ip, (std::array<int, 4>{10, 0, 0, 50}));
    EXPECT_EQ(applied.router, (std::array<int, 4>{10, 0, 0, 1}));
    EXPECT_EQ(applied.mask, (std::array<int, 4>{255, 255, 0, 0}));
    EXPECT_EQ(applied.port, 520);
    EXPECT_EQ(cfg.current(), (GatewayEndpoint{QStringLiteral("10.0.0.50"), 520}));
    EXPECT_EQ(setting(qv::setting::IP), QStringLiteral("10.0.0.50"));
    EXPECT_EQ(setting(qv::setting::gatewayPortKey()), QStringLiteral("520"));
}

TEST_F(GatewayConfigTest, AWriteTheGatewayKeepsRefusingIsNotDone) {
    GatewayConfigurator cfg(nullptr, timing);
    ASSERT_TRUE(cfg.BuscaIP(here, here));
    const GatewayInputs next{10, 0, 0, 50, 10, 0, 0, 1, 255, 255, 0, 0, 520};
    struct Case {
        const char* faults;
        GatewayResult result;
    };
    // Busy twice is waited out; busy past the tries, silence or a refusal
    // (exception 4 on the first register) is not done.
    const Case cases[] = {
        {"busy*2", GatewayResult::Done},
        {"busy*3", GatewayResult::Busy},
        {"silence", GatewayResult::NoAnswer},
        {"exception:4*1", GatewayResult::NoAnswer},
    };
    for (const Case& c : cases) {
        // On loopback the gateway stays reachable at `here` whatever it applied.
        ASSERT_TRUE(cfg.BuscaIP(here, here));
        const qvsim::GatewaySettings before = gateway->unit().applied();
        faults(c.faults);
        const GatewayResult r = cfg.EnviaCnf(next);
        faults("");
        EXPECT_EQ(r, c.result) << c.faults;
        // Only a Done write changes the gateway's port. Any other result leaves the gateway's
        // port, current and the stored address as they were.
        if (r == GatewayResult::Done) {
            EXPECT_EQ(gateway->unit().applied().port, 520) << c.faults;
            continue;
        }
        EXPECT_EQ(gateway->unit().applied().port, before.port) << c.faults;
        EXPECT_EQ(cfg.current(), here) << c.faults;
        EXPECT_EQ(setting(qv::setting::IP), QStringLiteral("127.0.0.1")) << c.faults;
    }
}

TEST_F(GatewayConfigTest, NobodyAtEitherAddressIsNotFound) {
    GatewayConfigurator cfg(nullptr, timing);
    // When neither endpoint answers, nothing is stored, so the identification and the IP setting
    // stay empty.
    EXPECT_FALSE(cfg.BuscaIP(nobody, nobody));
    EXPECT_TRUE(cfg.identification().isEmpty());
    EXPECT_TRUE(setting(qv::setting::IP).isEmpty());
    // A busy gateway is not taken as found either.
    faults("busy*1");
    EXPECT_FALSE(cfg.BuscaIP(here, here));
}

} // namespace
