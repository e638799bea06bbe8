// Version numbers and which descriptions offer an update.
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateOffer, VersionToNumber)
{
    const std::pair<const char*, uint32_t> cases[] = {
        {"4.20.10.15", 4201015}, {"4.21", 4210000},  {"4", 4000000},   {"4.20.10.15.99", 4201015},
        {"beta", 0},             {"", 0},            {"4.x.1", 4000100}, {" 4 . 21 ", 4210000},
        {"0.0.0.0", 0},          {"-1.2", 20000},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(VersionToNumber(text), number) << text;
}

TEST(UpdateOffer, OfferRules)
{
    struct Case {
        const char* current;
        const char* info;
        bool offered;
    };
    const char* url = "URL=https://update.example/qra/qra_setup.deb\n";
    const Case cases[] = {
        {"4.20.10.15", "[QRA]\nVersion=4.20.10.15\n", false},  // the same version
        {"4.20.10.15", "[QRA]\nVersion=4.20.10.16\n", true},
        {"4.20.10.15", "[QRA]\nVersion=4.21\n", true},  // 4.21.0.0
        {"4.20.10.15", "[QRA]\nVersion=4.20.10.14\n", false},
        {"4.20.10.15", "[QRA]\nVersion=beta\n", false},
        {"beta", "[QRA]\nVersion=4.21\n", false},  // the program's own version not valid
        {"4.20.10.15", "[qra]\nversion=4.21\n", true},  // names without regard to case
        {"4.20.10.15", "[Other]\nVersion=4.21\n", false},
    };
    // An offer needs a strictly newer version, a current version that reads as non-zero, and the
    // QRA section. The same URL line is appended to each case.
    for (const Case& c : cases) {
        const QString info = QString::fromLatin1(c.info) + url;
        EXPECT_EQ(ReadUpdateOffer(info, c.current).has_value(), c.offered) << c.current << " / " << c.info;
    }
    EXPECT_FALSE(ReadUpdateOffer("[QRA]\nVersion=4.21\nURL=\n", "4.20.10.15"));  // empty URL
    const auto offer = ReadUpdateOffer("[QRA]\nVersion=4.21\nURL=http://u/x.deb\nSHA256=ABCD\n", "4.20");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->URL, "http://u/x.deb");
    // The checksum comes back in lower case.
    EXPECT_EQ(offer->Sha256, "abcd");
}

}  // namespace
