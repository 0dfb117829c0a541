/* FoundationAppleHost.h — the string operations of GNUstep Base that this library answers as
   Apple's Foundation does, installed when it loads (NSString+Apple.m); what a host or a test
   asks of that layer. C linkage.

   | Operation                                   | Apple's result                                   | GNUstep Base 1.28's                     |
   |---------------------------------------------|--------------------------------------------------|-----------------------------------------|
   | -capitalizedString                          | a word starts after any character neither cased  | after white space only; upper-case      |
   |                                             | nor case-ignorable; title-case mapping           | mapping; drops a leading U+FEFF         |
   | +whitespaceAndNewlineCharacterSet           | Zs, Zl, Zp, U+0009-U+000D, U+0085                | adds U+200B                             |
   | -isEqualToString:, -isEqual: of a string    | code unit for code unit                          | canonical equivalence                   |
   | -lowercaseString                            | full mappings (U+0130 gives two units)           | one unit for one unit                   |
   | -rangeOfCharacterFromSet:[options:[range:]] | a surrogate pair asked as one character          | each code unit alone                    |
   | -initWithCharacters:length:                 | every unit kept                                  | a leading U+FEFF dropped, U+FFFE swaps  |
   |                                             |                                                  | the rest, a lone surrogate gives nil    |
*/
#ifndef FL_FOUNDATION_APPLE_HOST_H
#define FL_FOUNDATION_APPLE_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero once every replacement is in place in this process. */
int FLFoundationAsAppleInstalled(void);

#ifdef __cplusplus
}
#endif

#endif
