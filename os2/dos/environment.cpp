// DosScanEnv: the process environment, as OS/2 programs read it.
#include <cstdlib>

#include "os2/dos/dos.h"
#include "os2/dos/trace.h"

APIRET DosScanEnv(PCSZ pszName, PCSZ* ppszValue) {
  APIRET rc = NO_ERROR;
  if (pszName == nullptr || ppszValue == nullptr) {
    rc = ERROR_INVALID_PARAMETER;
  } else if (const char* v = std::getenv(pszName)) {
    *ppszValue = v;
  } else {
    rc = ERROR_ENVVAR_NOT_FOUND;
  }
  // Only the name: values may be anything a caller keeps in its environment.
  if (os2::TraceEnabled()) os2::Trace("DosScanEnv(%s) = %u", os2::TraceText(pszName).c_str(), rc);
  return rc;
}
