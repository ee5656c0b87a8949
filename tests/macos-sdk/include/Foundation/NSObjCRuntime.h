// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: Foundation's integer types and enumeration forms.
#pragma once

#include <objc/NSObjCRuntime.h>
#include <objc/objc.h>

// An enumeration with a fixed underlying type, named as its type.
#define NS_ENUM(type, name) enum name : type name; enum name : type
// An option set stays a plain integer, so or-ing two options yields one.
#define NS_OPTIONS(type, name) type name; enum : type
