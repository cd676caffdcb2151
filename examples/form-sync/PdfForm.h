// The served PDF: the blank sample form with a record's values set in its fields, their
// appearances generated (so that any viewer shows them, not only those that draw fields
// themselves) and its submit buttons pointed at the record's URL. On qpdf. Throws
// std::exception (qpdf's QPDFExc among them) when the blank form cannot be read.
#pragma once

#include "FormFields.h"

#include <string>

namespace norvik::formsync {

/// The PDF of `blankPath` filled with `values` (fields it lacks are left out), whose
/// SubmitForm actions post to `submitUrl`.
std::string FillPdfForm(const std::string& blankPath, const FormFields& values,
                        const std::string& submitUrl);

}  // namespace norvik::formsync
