// The Objective-C runtime calls the virtual display and the audio tap make,
// one entry per message shape (objc_msgSend must be called through the exact
// function type of each message). Selectors travel as their names.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/macos/mac_types.hpp"

namespace vantrel::platform::macos {

// An Objective-C exception raised by a message, carried as a C++ exception:
// the system's table catches it where it is raised and throws this instead,
// so that it unwinds the C++ code between there and the command that sent
// it, which answers with its text. A selector the receiver does not
// implement raises NSInvalidArgumentException; the app must not abort.
class ObjcException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every send_* entry may throw ObjcException.
struct ObjcOps {
    // The class of that name, or nil when this system lacks it.
    std::function<ObjcId(const char* name)> get_class;
    // - (id)selector: alloc, init, array, UUID, UUIDString, ...
    std::function<ObjcId(ObjcId receiver, const char* selector)> send_id;
    // - (id)selector:(id)arg: initWithDescriptor:, arrayWithObject:, ...
    std::function<ObjcId(ObjcId receiver, const char* selector, ObjcId arg)> send_id_id;
    // - (id)selector:(const char*)text: stringWithUTF8String:
    std::function<ObjcId(ObjcId receiver, const char* selector, const char* text)> send_id_text;
    // - (id)initWithWidth:(unsigned)w height:(unsigned)h refreshRate:(double)hz
    std::function<ObjcId(ObjcId receiver, const char* selector, std::uint32_t, std::uint32_t, double)>
        send_id_u32_u32_double;
    // - (void)selector:(id)arg: setName:, setQueue:, setModes:
    std::function<void(ObjcId receiver, const char* selector, ObjcId arg)> send_void_id;
    // - (void)selector:(unsigned int)value: setMaxPixelsWide:, setSerialNum:, setHiDPI:, ...
    std::function<void(ObjcId receiver, const char* selector, std::uint32_t value)> send_void_u32;
    // - (void)selector:(NSInteger)value: setMuteBehavior:
    std::function<void(ObjcId receiver, const char* selector, std::int64_t value)> send_void_integer;
    // - (void)selector:(BOOL)value: setPrivate:
    std::function<void(ObjcId receiver, const char* selector, bool value)> send_void_bool;
    // - (void)selector:(CGSize)size: setSizeInMillimeters:
    std::function<void(ObjcId receiver, const char* selector, CgSize size)> send_void_size;
    // - (void)selector:(CGPoint)point: setRedPrimary:, setWhitePoint:, ...
    std::function<void(ObjcId receiver, const char* selector, CgPoint point)> send_void_point;
    // - (BOOL)selector:(id)arg: applySettings:
    std::function<bool(ObjcId receiver, const char* selector, ObjcId arg)> send_bool_id;
    // - (unsigned int)selector: displayID
    std::function<std::uint32_t(ObjcId receiver, const char* selector)> send_u32;
    // - (const char*)selector: UTF8String; may give nullptr
    std::function<const char*(ObjcId receiver, const char* selector)> send_text;
    // - (void)release
    std::function<void(ObjcId object)> release;
    // dispatch_get_main_queue()
    std::function<ObjcId()> main_queue;
};

// Autoreleased objects made while one of these lives are freed when it ends:
// the calls run on threads that have no pool of their own.
class AutoreleasePool {
public:
    explicit AutoreleasePool(const ObjcOps& ops) : ops_(ops) {
        if (ObjcId cls = ops_.get_class("NSAutoreleasePool")) pool_ = ops_.send_id(ops_.send_id(cls, "alloc"), "init");
    }
    ~AutoreleasePool() {
        if (pool_) ops_.release(pool_);  // releasing a pool drains it
    }
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

private:
    const ObjcOps& ops_;
    ObjcId pool_ = nullptr;
};

}  // namespace vantrel::platform::macos
