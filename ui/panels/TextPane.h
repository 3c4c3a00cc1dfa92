// Read-only, mouse-selectable plain text that is as tall as its content up to a limit and scrolls
// beyond it. It never takes keyboard focus, so the panel's own keys keep working. The text is held
// in TextPieces and only the paragraphs in view are laid out, so neither showing a long text nor
// adding to one costs more than what is in view and what is added; copying gives the text itself.
#pragma once

#include "ui/kit/TextPieces.h"
#include "ui/kit/ThemeAppearance.h"

#include <QPlainTextEdit>

#include <optional>
#include <utility>

namespace tavlen {

class TextPane : public QPlainTextEdit {
    Q_OBJECT

public:
    TextPane(const QFont& font, const ThemeColor& color, int minimumHeight, int maximumHeight,
             QWidget* parent = nullptr);

    const QString& plainText() const { return pieces_.text(); }
    // Shows `text` from its top, with nothing selected.
    void setText(const QString& text);
    // Adds `more` at the end of the text; what is in view and selected stays.
    void appendText(QStringView more);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    // Height of the laid-out text at the current width, found by laying out no more than fits.
    int contentHeight() const;
    void updateHeight();

private:
    // The content's height between the two limits.
    int shownHeight() const;
    void recolour();

    TextPieces pieces_;
    ThemeColor color_;
    int minimumHeight_;
    int maximumHeight_;
    // The text width last measured at and the content height found there.
    mutable std::optional<std::pair<int, int>> measured_;
};

}  // namespace tavlen
