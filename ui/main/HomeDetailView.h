// The home page: the signed-in user's usage at a glance. It asks the usage store for numbers when
// it is shown (the store skips the call while a load runs) and again, forced, whenever one of the
// program's own windows becomes active; retries after a failure are the store's. Below the header
// it shows the store's error with its retry count, then the cards, or the loading placeholder
// while there are neither numbers nor an error.
#pragma once

#include "model/AccountModels.h"
#include "ui/main/ThemedPage.h"

class QVBoxLayout;

namespace tavlen {

class MainWindowHost;

class HomeDetailView : public ThemedPage {
    Q_OBJECT

public:
    static constexpr int maximumColumnWidth = 980;

    enum class Body { cards, nothing, loading };

    HomeDetailView(MainWindowHost& host, NativeUser user, QWidget* parent = nullptr);

    Body body() const { return body_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshError();
    // Builds the body the store's state asks for; `rebuild` also when that kind shows already.
    void showBody(bool rebuild);

    MainWindowHost& host_;
    NativeUser user_;
    QWidget* errorSlot_;
    QWidget* bodySlot_;
    Body body_ = Body::loading;
};

}  // namespace tavlen
