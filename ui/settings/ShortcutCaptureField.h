// The field of the shortcut recorder that listens for the new combination. It shows the captured
// combination (or "Type shortcut") over an inset background whose border turns orange while a
// warning stands, keeps the keyboard focus, and reports every key press as one of four signals.
// Assistive technology reads it as a shortcut field whose value is the captured combination.
#pragma once

#include "model/GlobalShortcut.h"

#include <QWidget>

namespace tavlen {

class ShortcutCaptureField : public QWidget {
    Q_OBJECT

public:
    explicit ShortcutCaptureField(QWidget* parent = nullptr);

    // The text in the field: the combination, or empty for "Type shortcut".
    void setCandidateText(const QString& text);
    void setWarning(bool warning);
    QString candidateText() const { return candidateText_; }
    bool hasWarning() const { return warning_; }

    QSize sizeHint() const override;

signals:
    void captured(const tavlen::GlobalShortcut& shortcut);
    void unsupportedKey();
    void commit();
    void cancel();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString candidateText_;
    bool warning_ = false;
};

}  // namespace tavlen
