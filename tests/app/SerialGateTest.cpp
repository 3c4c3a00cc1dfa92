/*
 * Checks the order in which SerialGate lets operations through. A Turn joins the queue when it is
 * built. Its ticket then goes back through releaseKeys(), which frees the keys but keeps the
 * clipboard, or through leave(), which ends the turn. Arrival order decides who is next, so the
 * tests build their turns in the order they want them served.
 */
#include "app/SerialGate.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>

namespace tavlen {
namespace {

using Needs = SerialGate::Needs;
using Ticket = SerialGate::Ticket;

// One operation's turn at the gate: entered() once it may go.
struct Turn {
    Turn(SerialGate& gate, Needs needs) : task(gate.enter(needs)) {}
    bool entered() const {
        QCoreApplication::sendPostedEvents();  // a turn passes on through a queued call
        return task.isReady();
    }
    // Waits until the task ends, so ask for a ticket only once the turn can enter, or the test
    // hangs.
    Ticket ticket() { return QCoro::waitFor(task); }
    QCoro::Task<Ticket> task;
};

TEST(SerialGate, KeysOnlyOperationsPassAPasteWaitingForItsRestoreInArrivalOrder) {
    SerialGate gate;
    Turn paste(gate, Needs::clipboard);
    ASSERT_TRUE(paste.entered());
    Turn undo(gate, Needs::keysOnly);
    Turn capture(gate, Needs::clipboard);
    Turn laterUndo(gate, Needs::keysOnly);
    EXPECT_FALSE(undo.entered()) << "the paste still sends keys";

    gate.releaseKeys(paste.ticket());
    EXPECT_TRUE(undo.entered()) << "an undo needs no clipboard";
    EXPECT_FALSE(capture.entered()) << "a capture never reads the clipboard before the restore";
    EXPECT_FALSE(laterUndo.entered()) << "nothing overtakes the capture that arrived first";

    gate.leave(undo.ticket());
    // The keys are free again, but the paste still holds the clipboard until it leaves.
    EXPECT_FALSE(capture.entered());
    gate.leave(paste.ticket());
    EXPECT_TRUE(capture.entered());
    EXPECT_FALSE(laterUndo.entered());
    gate.leave(capture.ticket());
    EXPECT_TRUE(laterUndo.entered());
}

TEST(SerialGate, OneOperationAtATimeWhileKeysAreInUse) {
    SerialGate gate;
    Turn first(gate, Needs::keysOnly);
    Turn second(gate, Needs::keysOnly);
    EXPECT_TRUE(first.entered());
    EXPECT_FALSE(second.entered());
    gate.releaseKeys(first.ticket());
    EXPECT_TRUE(second.entered());
    Turn third(gate, Needs::keysOnly);
    EXPECT_FALSE(third.entered()) << "the second one still sends keys";
    gate.leave(second.ticket());
    EXPECT_TRUE(third.entered()) << "the first one only holds the clipboard";
}

}  // namespace
}  // namespace tavlen
