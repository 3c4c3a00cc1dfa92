#pragma once

#include "crashreporter/image/image.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// The list of loaded images. Writers (the loader hooks, in normal context) serialise on a
// mutex and may allocate; readers (crash-time code) take no lock and never allocate. A reader
// brackets its walk with klcrash_async_image_list_set_reading(list, true/false), and every
// record and node it reaches stays valid until it ends the walk:
// - a removed node keeps its `next` link, so a reader standing on it walks on into the list;
// - removed nodes and their records are parked, and are released or reused only by a writer
//   that finds no reader active.

struct klcrash_async_image_list_node {
    klcrash_async_image* image;
    klcrash_async_image_list_node* prev;  // writers only
    std::atomic<klcrash_async_image_list_node*> next;
    klcrash_async_image_list_node* parked_next;  // writers only; never shares `next`
};

struct klcrash_async_image_list_body {
    std::mutex lock;
    std::atomic<klcrash_async_image_list_node*> head;
    klcrash_async_image_list_node* tail;
    std::atomic<int32_t> refcount;  // readers currently walking
    klcrash_async_image_list_node* parked;
};

struct klcrash_async_image_list {
    klcrash_async_task_t task;
    klcrash_async_image_list_body* body;
};

void klcrash_async_image_list_init(klcrash_async_image_list* list, klcrash_async_task_t task);
void klcrash_async_image_list_free(klcrash_async_image_list* list);

/// Reads the image at header_address and appends it; an image that cannot be read is dropped.
/// Normal context only.
void klcrash_async_image_list_append(klcrash_async_image_list* list, uint64_t header_address,
                                     const char* name);

/// Unlinks the first image with this header address. Its record stays readable until no
/// reader is active. Normal context only.
void klcrash_async_image_list_remove(klcrash_async_image_list* list, uint64_t header_address);

/// Marks the start (true) or the end (false) of a read-only walk. Async-signal-safe.
void klcrash_async_image_list_set_reading(klcrash_async_image_list* list, bool enable);

/// The first image containing address, or null. Call while reading. Async-signal-safe.
klcrash_async_image* klcrash_async_image_list_image_containing_address(klcrash_async_image_list* list,
                                                                       uint64_t address);

/// The image after current (the first for null), or null at the end. Call while reading.
klcrash_async_image* klcrash_async_image_list_next(klcrash_async_image_list* list,
                                                   klcrash_async_image* current);
