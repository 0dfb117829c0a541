// export.h — what the device kit's shared library exports.
#pragma once

#define DK_API __attribute__((visibility("default")))
