// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: scripts injected into a web view's pages.
#pragma once

#import <Foundation/Foundation.h>

typedef NS_ENUM(NSInteger, WKUserScriptInjectionTime) {
    WKUserScriptInjectionTimeAtDocumentStart,
    WKUserScriptInjectionTimeAtDocumentEnd,
};

#pragma clang assume_nonnull begin

@interface WKUserScript : NSObject <NSCopying>
@property (nonatomic, readonly, copy) NSString* source;
@property (nonatomic, readonly) WKUserScriptInjectionTime injectionTime;
@property (nonatomic, readonly, getter=isForMainFrameOnly) BOOL forMainFrameOnly;
- (instancetype)initWithSource:(NSString*)source
                 injectionTime:(WKUserScriptInjectionTime)injectionTime
              forMainFrameOnly:(BOOL)forMainFrameOnly;
@end

#pragma clang assume_nonnull end
