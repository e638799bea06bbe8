// Czech counted phrases: the noun and the verb agree with the number in
// three forms, one for 1, another for 2 to 4, a third for 0 and 5 and up
// ("zapsána 1 položka", "zapsány 3 položky", "zapsáno 5 položek").
#pragma once

#include <QString>

// One of the three texts, by the count, with %1 replaced by it.
inline QString CzechPlural(qint64 count, const QString& one, const QString& fewToFour, const QString& many)
{
    const QString& form = count == 1 ? one : (count >= 2 && count <= 4) ? fewToFour : many;
    return form.arg(count);
}
