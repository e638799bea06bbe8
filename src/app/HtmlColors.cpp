/*
 * Rewrites colour names in the color attributes of message HTML into #RRGGBB values.
 * WithHtmlColors finds each attribute with one regular expression and asks ColorValue for the
 * name's value. Everything outside the names is copied through unchanged.
 */
#include "app/HtmlColors.h"

#include <QRegularExpression>

namespace {

QString ColorValue(const QString& name)
{
    struct Named {
        const char* name;
        const char* value;
    };
    static constexpr Named kColors[] = {
        {"clBlack", "#000000"},  {"clMaroon", "#800000"}, {"clGreen", "#008000"}, {"clOlive", "#808000"},
        {"clNavy", "#000080"},   {"clPurple", "#800080"}, {"clTeal", "#008080"},  {"clGray", "#808080"},
        {"clSilver", "#C0C0C0"}, {"clRed", "#FF0000"},    {"clLime", "#00FF00"},  {"clYellow", "#FFFF00"},
        {"clBlue", "#0000FF"},   {"clFuchsia", "#FF00FF"}, {"clAqua", "#00FFFF"}, {"clWhite", "#FFFFFF"},
    };
    // The match ignores letter case, so "CLRED" and "clred" both give #FF0000. A name outside the
    // sixteen gives an empty text.
    for (const Named& c : kColors)
        if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) return QLatin1String(c.value);
    return {};
}

}  // namespace

QString WithHtmlColors(const QString& html)
{
    // Group 1 is the attribute head with its optional opening quote, and group 2 is the name; only
    // group 2 is ever replaced.
    static const QRegularExpression attribute(QStringLiteral("(color\\s*=\\s*[\"']?)(cl[A-Za-z]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    QString result;
    qsizetype last = 0;
    for (auto it = attribute.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString value = ColorValue(m.captured(2));
        // Copies the text from the previous match up to the name, so the attribute head keeps its
        // spelling: color='clNavy' becomes color='#000080'.
        result += html.mid(last, m.capturedStart(2) - last);
        // An unknown name such as "clSkyBlue" is put back as it was.
        result += value.isEmpty() ? m.captured(2) : value;
        last = m.capturedEnd(2);
    }
    result += html.mid(last);
    return result;
}
