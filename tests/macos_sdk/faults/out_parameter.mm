// An out-parameter of the wrong type.
#include <ApplicationServices/ApplicationServices.h>

void fault(AXUIElementRef element) {
  CFTypeRef names = nullptr;
  (void)AXUIElementCopyActionNames(element, &names);
}
