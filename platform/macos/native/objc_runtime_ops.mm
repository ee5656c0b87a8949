// The Objective-C runtime table: class lookup and objc_msgSend called through
// the exact function type of each message (macOS only; built without ARC).
// Objective-C++ for @try: an exception a message raises is caught here and
// goes on as ObjcException, so the plain C++ above the table can unwind and
// the command that sent the message answers with its text.
#import <Foundation/NSException.h>
#include <dispatch/dispatch.h>
#include <objc/NSObjCRuntime.h>
#include <objc/message.h>
#include <objc/runtime.h>

#include <string>

#include "platform/macos/native/layout_checks.hpp"
#include "platform/macos/native/system_ops.hpp"

namespace vantrel::platform::macos {

namespace {

id object(ObjcId o) { return static_cast<id>(o); }

// objc_msgSend has no type of its own: each message casts it to the
// function type the receiver's method has (arm64 passes structs and
// floating-point arguments differently from integers).
std::string utf8(NSString* text) {
    const char* bytes = text ? [text UTF8String] : nullptr;
    return bytes ? bytes : "";
}

template <typename Result, typename... Args>
Result send(ObjcId receiver, const char* selector, Args... args) {
    using Message = Result (*)(id, SEL, Args...);
    const auto message = reinterpret_cast<Message>(objc_msgSend);
    std::string raised;
    @try {
        return message(object(receiver), sel_registerName(selector), args...);
    } @catch (NSException* exception) {
        // e.g. NSInvalidArgumentException: -[CATapDescription setPrivateTap:]:
        // unrecognized selector sent to instance 0x...
        raised = utf8(exception.name) + ": " + utf8(exception.reason);
    } @catch (id other) {
        raised = std::string("an exception that is not an NSException, raised by ") + selector;
    }
    // Thrown outside the @catch block: the Objective-C exception is over.
    throw ObjcException(raised);
}

CGPoint cg(CgPoint p) { return CGPoint{p.x, p.y}; }
CGSize cg(CgSize s) { return CGSize{s.width, s.height}; }

}  // namespace

std::shared_ptr<const ObjcOps> objc_runtime_ops() {
    auto ops = std::make_shared<ObjcOps>();
    ops->get_class = [](const char* name) -> ObjcId { return static_cast<void*>(objc_getClass(name)); };
    ops->send_id = [](ObjcId r, const char* s) -> ObjcId { return send<id>(r, s); };
    ops->send_id_id = [](ObjcId r, const char* s, ObjcId a) -> ObjcId { return send<id, id>(r, s, object(a)); };
    ops->send_id_text = [](ObjcId r, const char* s, const char* text) -> ObjcId {
        return send<id, const char*>(r, s, text);
    };
    ops->send_id_u32_u32_double = [](ObjcId r, const char* s, std::uint32_t w, std::uint32_t h,
                                     double hz) -> ObjcId {
        return send<id, unsigned int, unsigned int, double>(r, s, w, h, hz);
    };
    ops->send_void_id = [](ObjcId r, const char* s, ObjcId a) { send<void, id>(r, s, object(a)); };
    ops->send_void_u32 = [](ObjcId r, const char* s, std::uint32_t v) { send<void, unsigned int>(r, s, v); };
    ops->send_void_integer = [](ObjcId r, const char* s, std::int64_t v) {
        send<void, NSInteger>(r, s, NSInteger(v));
    };
    ops->send_void_bool = [](ObjcId r, const char* s, bool v) { send<void, BOOL>(r, s, BOOL(v)); };
    ops->send_void_size = [](ObjcId r, const char* s, CgSize v) { send<void, CGSize>(r, s, cg(v)); };
    ops->send_void_point = [](ObjcId r, const char* s, CgPoint v) { send<void, CGPoint>(r, s, cg(v)); };
    ops->send_bool_id = [](ObjcId r, const char* s, ObjcId a) { return bool(send<BOOL, id>(r, s, object(a))); };
    ops->send_u32 = [](ObjcId r, const char* s) { return std::uint32_t(send<unsigned int>(r, s)); };
    ops->send_text = [](ObjcId r, const char* s) { return send<const char*>(r, s); };
    ops->release = [](ObjcId o) {
        if (o) send<void>(o, "release");
    };
    ops->main_queue = []() -> ObjcId { return (void*)dispatch_get_main_queue(); };
    return ops;
}

}  // namespace vantrel::platform::macos
