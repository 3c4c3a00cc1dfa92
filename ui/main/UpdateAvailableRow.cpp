/*
 * Builds a pressable row from a symbol, a title and a version label; the label itself holds the
 * version text that versionText() reads back.
 */
#include "ui/main/UpdateAvailableRow.h"

#include <QHBoxLayout>

#include "ui/kit/CTTheme.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/main/ThemedSymbol.h"

namespace tavlen {

UpdateAvailableRow::UpdateAvailableRow(const QString& displayVersion, QWidget* parent)
    : PressableButton(parent),
      version_(
          new ThemedLabel(tr("v%1").arg(displayVersion), CTTheme::captionFont(), CTTheme::secondaryText())) {
    setObjectName(QStringLiteral("updateAvailableRow"));
    setText(tr("Update available"));
    // This relies on version_ already being built in the initialiser list. With "1.2" the label
    // holds "v1.2", so the untranslated accessible name is "Update available v1.2".
    setAccessibleName(tr("Update available %1").arg(versionText()));
    setCursor(Qt::PointingHandCursor);

    auto* symbol = themedSymbol(QStringLiteral("arrow.down.circle"), 14, CTTheme::primaryText());
    auto* title = new ThemedLabel(tr("Update available"), CTTheme::bodyFont(), CTTheme::primaryText());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(6);
    layout->addWidget(symbol);
    layout->addWidget(title);
    layout->addStretch();
    layout->addWidget(version_);
}

QString UpdateAvailableRow::versionText() const {
    return version_->text();
}

}  // namespace tavlen
