// A translation that marks every text it is asked for, "[text]", so that a test tells a text that
// went through translation from one that bypassed it. Installed while it exists; needs the
// application object.
#pragma once

#include <QCoreApplication>
#include <QTranslator>

namespace tavlen::testing {

class MarkingTranslator : public QTranslator {
public:
    MarkingTranslator() { QCoreApplication::installTranslator(this); }
    ~MarkingTranslator() override { QCoreApplication::removeTranslator(this); }
    MarkingTranslator(const MarkingTranslator&) = delete;
    MarkingTranslator& operator=(const MarkingTranslator&) = delete;

    static QString marked(const QString& text) { return QLatin1Char('[') + text + QLatin1Char(']'); }

    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* sourceText, const char* = nullptr, int = -1) const override {
        return marked(QString::fromUtf8(sourceText));
    }
};

}  // namespace tavlen::testing
