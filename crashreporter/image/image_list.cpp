/*
 * Keeps the loaded images in a linked list that signal handlers can walk without a lock while
 * other threads append and remove. Writers take the body's mutex and publish links through
 * atomics; readers announce themselves with klcrash_async_image_list_set_reading and then step
 * with klcrash_async_image_list_next. A removed node is unlinked but parked with its record, and
 * is released by a later append or by a remove once the reader count is zero. Records are built
 * before the mutex is taken.
 */
#include "crashreporter/image/image_list.h"

#include <new>

namespace {

using node_t = klcrash_async_image_list_node;

// Readers run inside signal handlers: their atomics must never fall back to a hidden lock.
static_assert(std::atomic<node_t*>::is_always_lock_free);
static_assert(std::atomic<int32_t>::is_always_lock_free);

// For records whose init succeeded: the free call picks the format's cleanup from `format`.
void release_record(klcrash_async_image* image) {
    klcrash_async_image_free(image);
    delete image;
}

// Parked nodes may still be under a reader that began before they were unlinked. Once no
// reader is active, nobody can reach them any more: a new reader starts from `head`.
// Returns one node for reuse when asked and any is parked.
node_t* reclaim_parked(klcrash_async_image_list_body* body, bool keep_one) {
    // Relies on sequential consistency: the unlinking store precedes this load, and a reader
    // raises the count before loading `head`. So either the reader is counted here, or it starts
    // from a list that no longer leads to the parked nodes.
    if (body->parked == nullptr || body->refcount.load(std::memory_order_seq_cst) != 0) {
        return nullptr;
    }
    node_t* kept = nullptr;
    for (node_t* node = body->parked; node != nullptr;) {
        // Read first, because the node may be deleted below.
        node_t* following = node->parked_next;
        release_record(node->image);
        node->image = nullptr;
        if (keep_one && kept == nullptr) {
            kept = node;
        } else {
            delete node;
        }
        node = following;
    }
    body->parked = nullptr;
    return kept;
}

}  // namespace

void klcrash_async_image_list_init(klcrash_async_image_list* list, klcrash_async_task_t task) {
    list->task = task;
    list->body = new klcrash_async_image_list_body;
    list->body->head.store(nullptr);
    list->body->tail = nullptr;
    list->body->refcount.store(0);
    list->body->parked = nullptr;
}

// Takes neither the mutex nor the reader count into account, so all readers and writers must have
// finished. A node is either linked or parked, so the two loops release each record once.
void klcrash_async_image_list_free(klcrash_async_image_list* list) {
    klcrash_async_image_list_body* body = list->body;
    for (node_t* node = body->head.load(); node != nullptr;) {
        node_t* following = node->next.load();
        release_record(node->image);
        delete node;
        node = following;
    }
    for (node_t* node = body->parked; node != nullptr;) {
        node_t* following = node->parked_next;
        release_record(node->image);
        delete node;
        node = following;
    }
    delete body;
    list->body = nullptr;
}

void klcrash_async_image_list_append(klcrash_async_image_list* list, uint64_t header_address,
                                     const char* name) {
    auto* image = new (std::nothrow) klcrash_async_image;
    if (image == nullptr) {
        return;
    }
    // A failed init leaves the list unchanged and is not reported to the caller. The record is
    // deleted directly, since release_record expects an initialised one.
    if (klcrash_async_image_init(image, list->task, name, header_address) != KLCRASH_ESUCCESS) {
        delete image;
        return;
    }
    klcrash_async_image_list_body* body = list->body;
    const std::lock_guard guard(body->lock);
    node_t* node = reclaim_parked(body, true);
    if (node == nullptr) {
        node = new (std::nothrow) node_t;
        if (node == nullptr) {
            release_record(image);
            return;
        }
    }
    node->image = image;
    node->prev = body->tail;
    node->parked_next = nullptr;
    // A reused node still carries the link from its earlier place, which must be cleared before
    // readers can reach it.
    node->next.store(nullptr, std::memory_order_seq_cst);
    // The node is complete before it becomes reachable: readers load links with seq_cst too.
    if (body->tail != nullptr) {
        body->tail->next.store(node, std::memory_order_seq_cst);
    } else {
        body->head.store(node, std::memory_order_seq_cst);
    }
    body->tail = node;
}

void klcrash_async_image_list_remove(klcrash_async_image_list* list, uint64_t header_address) {
    klcrash_async_image_list_body* body = list->body;
    const std::lock_guard guard(body->lock);
    node_t* node = body->head.load();
    // `prev`, `tail` and the parked chain are touched by writers alone, under the mutex, which is
    // why they need no atomics. An address not in the list is ignored.
    while (node != nullptr && klcrash_async_image_header_address(node->image) != header_address) {
        node = node->next.load();
    }
    if (node == nullptr) {
        return;
    }
    node_t* following = node->next.load();
    if (node->prev != nullptr) {
        node->prev->next.store(following, std::memory_order_seq_cst);
    } else {
        body->head.store(following, std::memory_order_seq_cst);
    }
    if (following != nullptr) {
        following->prev = node->prev;
    } else {
        body->tail = node->prev;
    }
    // `next` stays as it is: a reader standing on this node continues into the list from here.
    node->prev = nullptr;
    node->parked_next = body->parked;
    body->parked = node;
    // Frees the node at once when no reader is active; otherwise it stays parked until a later
    // append or remove finds the count at zero.
    reclaim_parked(body, false);
}

// Calls must be paired, and the pair must enclose the whole walk and any use of the records it
// returned. It is a count, so overlapping readers can each hold their own.
void klcrash_async_image_list_set_reading(klcrash_async_image_list* list, bool enable) {
    if (enable) {
        list->body->refcount.fetch_add(1, std::memory_order_seq_cst);
    } else {
        list->body->refcount.fetch_sub(1, std::memory_order_seq_cst);
    }
}

klcrash_async_image* klcrash_async_image_list_next(klcrash_async_image_list* list,
                                                   klcrash_async_image* current) {
    node_t* node = nullptr;
    if (current == nullptr) {
        node = list->body->head.load(std::memory_order_seq_cst);
    } else {
        // A record that no walk has returned has no node yet, and the walk ends there.
        node_t* at = current->list_node.load(std::memory_order_relaxed);
        node = at != nullptr ? at->next.load(std::memory_order_seq_cst) : nullptr;
    }
    if (node == nullptr) {
        return nullptr;
    }
    // Stored before the record is handed out, so the next step can find its place. Concurrent
    // readers store the same pointer, because a record belongs to a single node, so relaxed order
    // is enough.
    node->image->list_node.store(node, std::memory_order_relaxed);
    return node->image;
}

// Does not announce a reader itself: the caller must do so before the call and until it is done
// with the result. The first match in list order is returned.
klcrash_async_image* klcrash_async_image_list_image_containing_address(klcrash_async_image_list* list,
                                                                       uint64_t address) {
    for (klcrash_async_image* image = klcrash_async_image_list_next(list, nullptr); image != nullptr;
         image = klcrash_async_image_list_next(list, image)) {
        if (klcrash_async_image_contains_address(image, address)) {
            return image;
        }
    }
    return nullptr;
}
