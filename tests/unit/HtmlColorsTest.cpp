// Colour names in message texts become values that rich text understands.
#include "app/HtmlColors.h"

#include <gtest/gtest.h>

TEST(HtmlColors, NamedColoursBecomeValues)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Only a colour name standing as a color attribute value is replaced: quoted either way or
    // unquoted, in any case of tag or attribute. Unknown names and the same word in the text stay
    // as they are.
    const Case cases[] = {
        {"<FONT color=\"clRed\">x</FONT>", "<FONT color=\"#FF0000\">x</FONT>"},
        {"<font COLOR='clNavy'>a</font><font color=clBlue>b</font>",
         "<font COLOR='#000080'>a</font><font color=#0000FF>b</font>"},
        {"<font color=\"#123456\">clRed in text stays</font>", "<font color=\"#123456\">clRed in text stays</font>"},
        {"<font color=\"clNoSuch\">?</font>", "<font color=\"clNoSuch\">?</font>"},
    };
    for (const auto& c : cases) EXPECT_EQ(WithHtmlColors(c.in), QString::fromUtf8(c.out)) << c.in;
}
