// libxml.h — libxml2 as the device kit reads XML with it: loaded with the first XML document
// read, so that a process that reads none (most fernloop-device commands) loads neither it nor
// ICU under it.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace devicekit::libxml {

// The functions of libxml2 the property-list reader calls, with their own types.
struct Functions {
  decltype(&::xmlReadMemory) readMemory;
  decltype(&::xmlDocGetRootElement) rootElement;
  decltype(&::xmlFreeDoc) freeDoc;
  decltype(&::xmlNodeGetContent) nodeContent;
  xmlFreeFunc* free;  // the library's xmlFree, a variable: what frees what nodeContent returned
};

// libxml2, loaded on the first call of the process (once, whichever thread asks). Throws
// std::runtime_error, with what the loader said, when the library or one of its functions
// cannot be loaded: a broken installation, never taken for a document that is no XML.
const Functions& functions();

}  // namespace devicekit::libxml
