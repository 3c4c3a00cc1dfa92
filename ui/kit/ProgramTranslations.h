// The program's text is written in English; the English translation supplies what source text
// cannot: the singular and plural forms of counted words ("1 rewrite", "2 rewrites").
#pragma once

#include <QTranslator>

namespace tavlen {

// Installed on the application while it exists.
class ProgramTranslations {
public:
    ProgramTranslations();
    ~ProgramTranslations();
    ProgramTranslations(const ProgramTranslations&) = delete;
    ProgramTranslations& operator=(const ProgramTranslations&) = delete;

private:
    QTranslator english_;
};

// The count by which a counted word takes its form; counts beyond int's range are plural.
int pluralCount(qint64 count);

}  // namespace tavlen
