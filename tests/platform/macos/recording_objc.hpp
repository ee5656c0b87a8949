// Recording fake of the Objective-C runtime table: every message as
// "receiver selector arguments", allocated objects named Class#n. It also
// knows the class of every object it hands out, so that each message can be
// told apart by the class that receives it and by its side (class or instance).
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/macos/objc_ops.hpp"
#include "recording_objects.hpp"

namespace vantrel::platform::macos::testing {

inline std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// One message as the runtime would dispatch it.
struct Message {
    std::string receiver_class;  // empty when the receiver came from nowhere the fake knows
    bool to_class = false;       // sent to the class object itself (+), not to an instance (-)
    std::string selector;
};

class RecordingObjc {
public:
    // What the platform answers.
    std::set<std::string> missing_classes;
    std::set<std::string> nil_inits;  // selectors of init messages that answer nil
    // Selectors that raise, as the runtime raises NSInvalidArgumentException
    // for one the receiver does not implement: the system's table throws
    // ObjcException with the exception's name and reason.
    std::set<std::string> raising;
    bool apply_settings_answer = true;
    std::uint32_t display_id_answer = 42;
    const char* uuid_text = "6F1C3E2A-0000-4000-8000-00000000CAFE";

    std::vector<std::string> log;
    std::vector<Message> messages;  // every message, release included, in order
    std::vector<CgSize> sizes;  // the exact values of every size argument
    ObjectTable objects;

    std::vector<std::string> live() const { return objects.live(); }

    // An instance of class_name made outside the code under test, such as a
    // string handed in by a caller.
    ObjcId instance_of(const std::string& class_name) {
        ObjcId made = objects.make(class_name, false);
        kinds_[made] = {class_name, false};
        return made;
    }

    std::shared_ptr<ObjcOps> ops() {
        auto o = std::make_shared<ObjcOps>();
        o->get_class = [this](const char* name) -> ObjcId {
            if (missing_classes.contains(name)) return nullptr;
            auto [it, added] = classes_.try_emplace(name, nullptr);
            if (added) {
                it->second = objects.make(name, false);
                kinds_[it->second] = {name, true};
            }
            return it->second;
        };
        o->send_id = [this](ObjcId receiver, const char* selector) -> ObjcId {
            const std::string sel = selector;
            record(receiver, sel, sel);
            if (sel == "alloc") {
                const std::string cls = ObjectTable::name(receiver);
                return answer(receiver, sel, objects.make(cls + "#" + std::to_string(++counts_[cls]), true));
            }
            if (sel == "init") return init(receiver, sel);
            if (sel == "array") return answer(receiver, sel, objects.make("[]", false));
            if (sel == "UUID") return answer(receiver, sel, objects.make("NSUUID", false));
            if (sel == "UUIDString") return answer(receiver, sel, objects.make("uuid-string", false));
            return nullptr;
        };
        o->send_id_id = [this](ObjcId receiver, const char* selector, ObjcId arg) -> ObjcId {
            const std::string sel = selector;
            record(receiver, sel, sel + " " + ObjectTable::name(arg));
            if (sel == "arrayWithObject:")
                return answer(receiver, sel, objects.make("[" + ObjectTable::name(arg) + "]", false));
            return init(receiver, sel);
        };
        o->send_id_text = [this](ObjcId receiver, const char* selector, const char* text) -> ObjcId {
            record(receiver, selector, std::string(selector) + " \"" + text + "\"");
            return answer(receiver, selector, objects.make("\"" + std::string(text) + "\"", false));
        };
        o->send_id_u32_u32_double = [this](ObjcId receiver, const char* selector, std::uint32_t a, std::uint32_t b,
                                           double c) -> ObjcId {
            record(receiver, selector,
                   std::string(selector) + " " + std::to_string(a) + " " + std::to_string(b) + " " + number(c));
            return init(receiver, selector);
        };
        o->send_void_id = [this](ObjcId receiver, const char* selector, ObjcId arg) {
            record(receiver, selector, std::string(selector) + " " + ObjectTable::name(arg));
        };
        o->send_void_u32 = [this](ObjcId receiver, const char* selector, std::uint32_t v) {
            record(receiver, selector, std::string(selector) + " " + std::to_string(v));
        };
        o->send_void_integer = [this](ObjcId receiver, const char* selector, std::int64_t v) {
            record(receiver, selector, std::string(selector) + " " + std::to_string(v));
        };
        o->send_void_bool = [this](ObjcId receiver, const char* selector, bool v) {
            record(receiver, selector, std::string(selector) + (v ? " YES" : " NO"));
        };
        o->send_void_size = [this](ObjcId receiver, const char* selector, CgSize v) {
            sizes.push_back(v);
            record(receiver, selector, std::string(selector) + " " + number(v.width) + "x" + number(v.height));
        };
        o->send_void_point = [this](ObjcId receiver, const char* selector, CgPoint v) {
            record(receiver, selector, std::string(selector) + " " + number(v.x) + "," + number(v.y));
        };
        o->send_bool_id = [this](ObjcId receiver, const char* selector, ObjcId arg) {
            record(receiver, selector, std::string(selector) + " " + ObjectTable::name(arg));
            return apply_settings_answer;
        };
        o->send_u32 = [this](ObjcId receiver, const char* selector) {
            record(receiver, selector, selector);
            return display_id_answer;
        };
        o->send_text = [this](ObjcId receiver, const char* selector) {
            record(receiver, selector, selector);
            return uuid_text;
        };
        o->release = [this](ObjcId object) {
            note(object, "release");
            log.push_back(ObjectTable::name(object) + " release");
            objects.release(object);
        };
        o->main_queue = [this] {
            if (!main_queue_) main_queue_ = objects.make("main-queue", false);
            return main_queue_;
        };
        return o;
    }

private:
    struct Kind {
        std::string class_name;
        bool is_class = false;
    };

    void record(ObjcId receiver, const std::string& selector, const std::string& message) {
        note(receiver, selector);
        objects.check_usable(receiver, message);
        log.push_back(ObjectTable::name(receiver) + " " + message);
        if (raising.contains(selector)) {
            const Kind kind = kind_of(receiver);
            throw ObjcException("NSInvalidArgumentException: " + std::string(kind.is_class ? "+[" : "-[") +
                                kind.class_name + " " + selector + "]: unrecognized selector sent to " +
                                (kind.is_class ? "class" : "instance"));
        }
    }
    void note(ObjcId receiver, const std::string& selector) {
        const Kind kind = kind_of(receiver);
        messages.push_back({kind.class_name, kind.is_class, selector});
    }
    Kind kind_of(ObjcId object) const {
        auto it = kinds_.find(object);
        return it == kinds_.end() ? Kind{} : it->second;
    }
    // What a message that makes an object answers: a message to a class
    // (alloc and the factories) gives an instance of that class, a getter on
    // an instance gives an instance of the getter's documented type.
    ObjcId answer(ObjcId receiver, const std::string& selector, ObjcId made) {
        const Kind kind = kind_of(receiver);
        if (kind.is_class)
            kinds_[made] = {kind.class_name, false};
        else if (selector == "UUID")
            kinds_[made] = {"NSUUID", false};
        else if (selector == "UUIDString")
            kinds_[made] = {"NSString", false};
        return made;
    }
    // An init answers its receiver, or nil after consuming it (as -init does).
    ObjcId init(ObjcId receiver, const std::string& selector) {
        if (!nil_inits.contains(selector)) return receiver;
        ObjectTable::consume(receiver);
        return nullptr;
    }

    std::map<ObjcId, Kind> kinds_;
    std::map<std::string, ObjcId> classes_;
    std::map<std::string, int> counts_;
    ObjcId main_queue_ = nullptr;
};

}  // namespace vantrel::platform::macos::testing
