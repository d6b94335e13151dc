// Resource identifiers of the window programs, shared by getlicense.rc and
// the window's code. Plain #defines: the resource compiler reads this too.
#ifndef SYSID_RESOURCES_RESOURCE_H
#define SYSID_RESOURCES_RESOURCE_H

#define IDI_APP 1     // ICON: the application icon
#define IDR_LOGO 101  // RCDATA: the logo PNG

#endif
