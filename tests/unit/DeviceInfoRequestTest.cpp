// The device_info display of the setup pages: the request byte for byte and
// the label for each kind of answer, with the device's texts as text; and the
// versions the update identification reads from the devices' answers.
#include "AwaitTask.h"

#include "app/Activity.h"
#include "app/QraError.h"
#include "devicesetup/DeviceInfoRequest.h"

#include <gtest/gtest.h>

namespace {

// Turns a thrown QraError into text starting with "error: ", so one table can hold labels and
// refusals and compare both with a single EXPECT_EQ.
std::string LabelOrError(const QByteArray& answer)
{
    try {
        return DeviceInfoLabelText(answer).toStdString();
    } catch (const QraError& e) {
        return std::string("error: ") + e.what();
    }
}

// Wraps the given JSON as the data member of a device_info reply with an empty message; for
// example Answer("{}") gives {"response":"device_info","message":"","data":{}}.
QByteArray Answer(const char* data) { return QByteArray(R"({"response":"device_info","message":"","data":)") + data + "}"; }

// The fixed start of each label built from the shared fields in LabelForEachAnswer; every expected
// label there continues with the TQV-500 part.
const std::string kHead = "<HR><BR>CGI: <B>NBQ-TQV</B> verze <B>6.8</B>, <B>1.2</B>, <B>X5</B><BR><BR>TQV-500: ";
const std::string kNotConnected =
    "<FONT color=\"#FF0000\"><B>Nepřipojeno!</B> Zkontrolujte komunikační rychlost, propojení a napájení...</FONT><BR>";
// Appended only when the device is connected and ver_tqv is below 3170901, as the first two cases
// show.
const std::string kWarning = "<BR><FONT color=\"#FF0000\">Aktualizujte regulátor <B>TQV-500</B>! Jeho verze FW není "
                             "kompatibilní s převodníkem <B>NBQ-TQV</B>!</FONT><BR>";

TEST(DeviceInfoRequest, RequestText)
{
    EXPECT_EQ(DeviceInfoRequestText(), QByteArray(R"({"request":"device_info","sdesc":"QRA"})"));
}

TEST(DeviceInfoRequest, LabelForEachAnswer)
{
    const char* fields = R"("name":"NBQ-TQV","ver_cgi":"6.8","ver_cpk":"1.2","ver_xpt":"X5")";
    // Adds the extra members to the shared fields; data("") gives an object with no tqv_connected
    // at all.
    auto data = [&](const char* more) { return Answer(QByteArray("{") + fields + more + "}"); };
    struct Case {
        const char* name;
        QByteArray answer;
        std::string label;
    };
    // A tqv_connected of anything but 1, or none, gives the not-connected text whatever the
    // version. A version beyond integer range is printed as 3e+70 rather than refused. A non-empty
    // message becomes the error, and another response name gives the fixed error.
    const Case cases[] = {
        {"one below the threshold", data(R"(,"tqv_connected":1,"ver_tqv":3170900)"),
         kHead + "<B>Připojeno</B>, verze <B>3170900</B><BR>" + kWarning},
        {"the threshold", data(R"(,"tqv_connected":1,"ver_tqv":3170901)"), kHead + "<B>Připojeno</B>, verze <B>3170901</B><BR>"},
        {"version 0", data(R"(,"tqv_connected":1,"ver_tqv":0)"), kHead + "<B>Připojeno</B>, verze <B>0</B><BR>"},
        {"a version beyond any integer", data(R"(,"tqv_connected":1,"ver_tqv":3e70)"),
         kHead + "<B>Připojeno</B>, verze <B>3e+70</B><BR>"},
        {"not connected, old version", data(R"(,"tqv_connected":0,"ver_tqv":5)"), kHead + kNotConnected},
        {"connected 2", data(R"(,"tqv_connected":2,"ver_tqv":5)"), kHead + kNotConnected},
        {"connected missing", data(""), kHead + kNotConnected},
        {"a message", R"({"response":"device_info","message":"Zařízení je zaneprázdněno","data":{"name":"x"}})",
         "error: Zařízení je zaneprázdněno"},
        {"another response", R"({"response":"INFO","data":{}})", "error: Neplatná odezva!"},
    };
    for (const Case& c : cases) EXPECT_EQ(LabelOrError(c.answer), c.label) << c.name;
    // The JSON reader's wording is not fixed, so only the prefix is checked.
    EXPECT_TRUE(LabelOrError("{not json").starts_with("error: ")) << "the JSON reader's message";
}

TEST(DeviceInfoRequest, DeviceTextsEnterTheLabelAsText)
{
    // Device texts pass through HTML escaping: the angle brackets and & become entities, so markup
    // sent by a device is shown as text, while plain text such as color=clRed stays as it is.
    EXPECT_EQ(LabelOrError(Answer(R"({"name":"<img width=30000 height=30000>","ver_cgi":"a&b","ver_cpk":"color=clRed",)"
                                  R"("ver_xpt":"X5","tqv_connected":1,"ver_tqv":"<b>9</b>"})")),
              "<HR><BR>CGI: <B>&lt;img width=30000 height=30000&gt;</B> verze <B>a&amp;b</B>, <B>color=clRed</B>, "
              "<B>X5</B><BR><BR>TQV-500: <B>Připojeno</B>, verze <B>&lt;b&gt;9&lt;/b&gt;</B><BR>");
    // A device's error message, and the port as the user typed it.
    EXPECT_EQ(DeviceInfoErrorText(R"(<img src="x">)"),
              R"(<B>Chyba:</B> <FONT color="#ff0000">&lt;img src=&quot;x&quot;&gt;</FONT><BR>)");
}

TEST(DeviceInfoRequest, VersionsForTheUpdateIdentification)
{
    struct Case {
        const char* name;
        QByteArray answer;
        std::optional<std::pair<QString, QString>> versions;  // CGI, FW
    };
    // ver_cgi sent as a number is printed in its shortest form, and a missing ver_cgi gives empty
    // text. 2^53 is kept digit for digit, and a reply that is not device_info, or not JSON, gives
    // no versions.
    const Case cases[] = {
        {"texts and a whole number", Answer(R"({"ver_cgi":"6.8.0t","ver_tqv":3170905})"), {{"6.8.0t", "3170905"}}},
        {"beyond any integer", Answer(R"({"ver_cgi":6.8,"ver_tqv":1e300})"), {{"6.8", "1e+300"}}},
        {"below any integer", Answer(R"({"ver_cgi":1e300,"ver_tqv":-1e300})"), {{"1e+300", "-1e+300"}}},
        {"the largest exact integer", Answer(R"({"ver_tqv":9007199254740992})"), {{"", "9007199254740992"}}},
        {"not device_info", R"({"response":"INFO","data":{"ver_cgi":"1"}})", std::nullopt},
        {"not JSON", "{x", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<TDeviceVersions> versions = DeviceInfoVersions(c.answer);
        // ASSERT stops the test on a mismatch, so c.versions is never dereferenced when it is
        // empty.
        ASSERT_EQ(versions.has_value(), c.versions.has_value()) << c.name;
        if (!versions) continue;
        EXPECT_EQ(versions->VerCGI, c.versions->first) << c.name;
        EXPECT_EQ(versions->VerFW, c.versions->second) << c.name;
    }
}

TEST(DeviceInfoRequest, PortThatIsNoNumberFailsBeforeSending)
{
    TActivity activity;
    EXPECT_EQ(Await(RequestDeviceInfo(activity, "192.0.2.1", "")),
              "<B>Chyba:</B> <FONT color=\"#ff0000\">Chybný port ()!</FONT><BR>");
    EXPECT_EQ(Await(RequestDeviceInfo(activity, "192.0.2.1", "10x")),
              "<B>Chyba:</B> <FONT color=\"#ff0000\">Chybný port (10x)!</FONT><BR>");
}

}  // namespace
