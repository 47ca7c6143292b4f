// Everything the case tables use to run the program and judge what it did.
#pragma once

#include "child_process.h"
#include "expected_documents.h"
#include "xml_check.h"
#include "xml_text.h"
