/* NSTask+LaunchAndReturnError.m — -[NSTask launchAndReturnError:], which Foundation has on iOS
   (11 and later) and GNUstep Base 1.28 lacks: the launch, with a failure answered as NO and an
   error instead of the exception -launch raises. Apple's answers: a launch path naming nothing is
   NSCocoaErrorDomain's NSFileNoSuchFileError (4); any other refusal (a file that cannot be run)
   is the POSIX error of the refused spawn, EACCES where nothing more is known. */
#import <Foundation/Foundation.h>

#include <errno.h>

@interface NSTask (FLLaunchAndReturnError)
- (BOOL)launchAndReturnError:(NSError **)error;
@end

@implementation NSTask (FLLaunchAndReturnError)
- (BOOL)launchAndReturnError:(NSError **)error {
  @try {
    [self launch];
  } @catch (NSException *exception) {
    if (error) {
      NSString *path = [self launchPath];
      BOOL missing = path == nil || ![[NSFileManager defaultManager] fileExistsAtPath:path];
      NSDictionary *info = [NSDictionary dictionaryWithObject:([exception reason] ? [exception reason] : @"")
                                                       forKey:NSLocalizedDescriptionKey];
      *error = missing ? [NSError errorWithDomain:NSCocoaErrorDomain code:4 userInfo:info]
                       : [NSError errorWithDomain:NSPOSIXErrorDomain code:EACCES userInfo:info];
    }
    return NO;
  }
  return YES;
}
@end
