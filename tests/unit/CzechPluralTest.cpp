// Counted phrases take the form of their number: 1, 2 to 4, the rest.
#include "app/CzechPlural.h"

#include <gtest/gtest.h>

// Each count below is paired with the text CzechPlural must return when given the three forms in
// order: for 1, for 2 to 4, and for the rest.
TEST(CzechPlural, EachCountTakesItsForm)
{
    // 1 takes the first form and 2 and 4 the second; 0, 5, 11, 22 and 101 take the third, so 22
    // does not take the form its last digit 2 would.
    const std::pair<qint64, const char*> cases[] = {
        {0, "zapsáno 0 položek"},  {1, "zapsána 1 položka"},   {2, "zapsány 2 položky"},
        {4, "zapsány 4 položky"},  {5, "zapsáno 5 položek"},   {11, "zapsáno 11 položek"},
        {22, "zapsáno 22 položek"}, {101, "zapsáno 101 položek"},
    };
    // The count goes into the failure message, so a mismatch names the case.
    for (const auto& [count, text] : cases)
        EXPECT_EQ(CzechPlural(count, QStringLiteral("zapsána %1 položka"), QStringLiteral("zapsány %1 položky"),
                              QStringLiteral("zapsáno %1 položek")),
                  QString::fromUtf8(text))
            << count;
}
