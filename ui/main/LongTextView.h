// Read-only, selectable text of any length, as the history detail shows a session's texts. Only the
// paragraphs in view are laid out (the text is held in pieces of a few thousand characters, see
// TextPieces), and a word wider than the view wraps between characters, so neither a
// million-character text nor an unbroken URL holds up the window or widens it. The view is as tall
// as its text up to `tallest`, and scrolls beyond; measuring that height lays out no more than fits.
// Copying gives the text itself.
#pragma once

#include <QPlainTextEdit>

#include "ui/kit/TextPieces.h"
#include "ui/kit/ThemeAppearance.h"

namespace tavlen {

class LongTextView : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int tallest = 320;
    static constexpr int padding = 16;

    LongTextView(QString text, const ThemeColor& color, QWidget* parent = nullptr);

    const QString& text() const { return pieces_.text(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    void refreshPalette();

    TextPieces pieces_;
    ThemeColor color_;
    mutable std::pair<int, int> measured_{-1, 0};  // the last width asked for and its height
};

}  // namespace tavlen
