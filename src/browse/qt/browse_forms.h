#pragma once
// The Qt forms of the order, filter and index tools and of delete/recall
// (both variants of each: the menu variant of these small tools has no menu).

namespace browse::qt {

// Registers the forms with the form kit; safe to call more than once.
void registerBrowseForms();

}  // namespace browse::qt
