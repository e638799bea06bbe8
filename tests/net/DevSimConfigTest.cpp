// qra-devsim refuses a bad plant description or command line with exit code 2
// and a message naming the device and the field. Nothing is bound, but it
// runs inside the test namespaces like every simulator run.
#include "DevSimProcess.h"

#include <gtest/gtest.h>

namespace {

// Every case in both tests, whether the plant or the command line is wrong, must end with this
// exit code.
constexpr int kExitBadInput = 2;

// A valid first device, so each bad device below is reported as devices[1] and the duplicate
// checks have devices[0] to collide with.
const char* const kGoodDevice = R"({"ip": "192.168.1.101", "mac": "00-20-4A-00-00-01"})";

QByteArray PlantWithSecondDevice(const char* device)
{
    // The device text is spliced in unparsed, giving {"devices": [<good device>, <device>]}, so it
    // can carry any field, valid or not.
    return QStringLiteral(R"({"devices": [%1, %2]})").arg(QLatin1String(kGoodDevice), QLatin1String(device)).toUtf8();
}

TEST(DevSimConfig, BadPlantNamesTheField)
{
    struct Case {
        QByteArray plant;
        const char* message;
    };
    // Each message is matched as a substring of stderr, so entries ending in ": " only require the
    // field path to be named. The duplicate-MAC case writes the MAC with colons and in lower case,
    // yet it must be reported in the dashed upper-case form of devices[0], so both notations have
    // to count as the same MAC.
    const Case cases[] = {
        {"{\"devices\": [\n  {\"ip\": \"192.168.1.5\" \"mac\": \"x\"}]}", "not valid JSON at line 2, column"},
        {R"({"devices": {}})", "devices: must be an array"},
        {R"({"devces": []})", "devces: unknown field"},
        {PlantWithSecondDevice(R"({"ip": "192.168.1.102", "mac": "00-20-4A-00-00"})"), "devices[1].mac: \"00-20-4A-00-00\" is not a MAC"},
        {PlantWithSecondDevice(R"({"mac": "00-20-4A-00-00-02"})"), "devices[1].ip: missing"},
        {PlantWithSecondDevice(R"({"ip": "192.168.1.256", "mac": "00-20-4A-00-00-02"})"), "devices[1].ip: \"192.168.1.256\" is not an IPv4"},
        {PlantWithSecondDevice(R"({"ip": "192.168.1.101", "mac": "00-20-4A-00-00-02"})"), "devices[1].ip: 192.168.1.101 is also the address of devices[0]"},
        {PlantWithSecondDevice(R"({"ip": "192.168.1.102", "mac": "00:20:4a:00:00:01"})"), "devices[1].mac: 00-20-4A-00-00-01 is also the MAC of devices[0]"},
        {PlantWithSecondDevice(R"({"ip": "192.168.1.102", "mac": "00-20-4A-00-00-02", "descripton": "x"})"), "devices[1].descripton: unknown field"},
        {PlantWithSecondDevice(R"({"ip": "192.168.1.102", "mac": "00-20-4A-00-00-02", "type": "A-VERY-LONG-TYPE-NAME"})"), "devices[1].type: "},
        {PlantWithSecondDevice(R"({"ip": "192.168.1.102", "mac": "00-20-4A-00-00-02", "description": "Tohle je opravdu příliš dlouhý popis"})"), "devices[1].description: "},
        {PlantWithSecondDevice(R"({"ip": "192.168.1.102", "mac": "00-20-4A-00-00-02", "record_hex": "0011"})"), "devices[1].record_hex: holds 2 bytes, must be 120"},
        {PlantWithSecondDevice(R"({"ip": "192.168.1.102", "mac": "00-20-4A-00-00-02", "channel1": {"baud": 1234}})"), "devices[1].channel1.baud: 1234 is not one of"},
        {PlantWithSecondDevice(R"({"ip": "192.168.1.102", "mac": "00-20-4A-00-00-02", "channel2": {"local_port": 70000}})"), "devices[1].channel2.local_port: 70000 is out of range"},
        {PlantWithSecondDevice(R"({"ip": "192.168.1.102", "mac": "00-20-4A-00-00-02", "fw": "6"})"), "devices[1].fw: "},
        {PlantWithSecondDevice(R"({"ip": "192.168.1.102", "mac": "00-20-4A-00-00-02", "wrong_type": "F9"})"), "devices[1].wrong_type: "},
        {R"({"defaults": {"drop": 1.5}, "devices": []})", "defaults.drop: 1.5 is out of range"},
        {R"({"ip_pool": ["10.0.0.1", "10.0.0.1"], "devices": []})", "ip_pool[1]: 10.0.0.1 is listed twice"},
    };
    for (const Case& c : cases) {
        // The plant text is shown with any failure, since all cases share one loop.
        SCOPED_TRACE(c.plant.toStdString());
        // Each case is a fresh simulator process, run to its end in the current namespace.
        const auto exit = DevSimProcess::RunToExit(c.plant);
        EXPECT_EQ(exit.code, kExitBadInput);
        EXPECT_TRUE(exit.standardError.contains(c.message)) << exit.standardError.toStdString();
        // The refusal must come before start-up completes, so READY never reaches stdout.
        EXPECT_FALSE(exit.standardOutput.contains("READY"));
    }
}

TEST(DevSimConfig, BadCommandLineIsRefused)
{
    // A valid plant, so only the arguments can cause the refusal.
    const QByteArray plant = PlantWithSecondDevice(R"({"ip": "192.168.1.102", "mac": "00-20-4A-00-00-02"})");
    struct Case {
        QStringList arguments;
        const char* message;
    };
    // Only the option name has to appear in the message; "bogus" is matched without its dashes, so
    // the error may quote the option in either form.
    const Case cases[] = {
        {{"--port", "0"}, "--port"},
        {{"--restart-ms", "-5"}, "--restart-ms"},
        {{"--iface", "eth0; reboot"}, "--iface"},
        {{"--bogus"}, "bogus"},
        {{"--zqs16-fault", "slow"}, "--zqs16-fault"},
        {{"--zqs16-mode", "tqr"}, "--zqs16-mode"},
        {{"--zqs16-inputs", "0x10000"}, "--zqs16-inputs"},
        {{"--zqs16-period-ms", "0"}, "--zqs16-period-ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // No READY check here, only the exit code and the stderr text.
        const auto exit = DevSimProcess::RunToExit(plant, c.arguments);
        EXPECT_EQ(exit.code, kExitBadInput);
        EXPECT_TRUE(exit.standardError.contains(c.message)) << exit.standardError.toStdString();
    }
}

}  // namespace
