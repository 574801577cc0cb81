// Module secu0 of kvsecu, the security exit: the prerequisites that its dialog runs on
// initialisation (security_prerequisites.cpp) and the procedure of dialog 8300
// (security_dialog.cpp), which rewrites NET.CFG as both dialog exits do (exitframe/rewrite.h).
//
// The exit adds the workstation security code and the data-masking choice to the adapter
// section that kvsoft wrote into NET.CFG before. It never creates NET.CFG and publishes nothing
// to the host; it ends its dialog with 0 once NET.CFG was rewritten and with 1 otherwise.
#pragma once

#include "common/exit_contract.h"
#include "common/iureuse.h"
#include "os2/pm/pm.h"
#include "secu/kvsecu_res.h"

// ---- Globals of the exit ----------------------------------------------------------------------

// Directory of NET.CFG, without a trailing backslash (1024 characters and the terminator).
extern char NetPath[KV_DIRECTORY_SIZE];

// The reference files of the installation source. kvsecu always reads them from drive A.
extern char FylPath[16];          // "a:\kvradfyl.dat"
extern char ExitCountryFile[16];  // "a:\kvradcty.dat"

// The adapter's universally administered address: 6 bytes, shown as 12 upper-case hexadecimal
// digits; all zero (empty) when it is unknown.
inline constexpr std::size_t SECU_UAA_BYTES = 6;
extern char UAA[2 * SECU_UAA_BYTES + 1];

// The address file: its first 6 bytes are the address, first byte first.
extern const char SecuAddressFile[];  // "c:\kvradvpd.dat"

// Frequency figures of the stored country, looked up when the user presses OK.
extern FqcyInfo FqData;

// State of check box 8302 (1 checked, 0 not) as read when OK was pressed.
extern int DataMasking;

// ---- Operations -----------------------------------------------------------------------------

// Locates NET.CFG (CONFIG.SYS, else the host's QIPIFILEDIR), reads the countries file, reads
// NET.CFG into IUCFG_net and takes its adapter section into IUCFG_param with its line
// references. hwnd owns the message boxes. Returns 1 when the dialog may go on, 0 when it must
// end with 1 (the message, if any, has been shown).
int SecuMandaPrereq(HWND hwnd);

// Fills UAA from the address file. Shows an information message when the file is missing and a
// warning when it holds fewer than 6 bytes; UAA stays empty then. Never stops the dialog.
void SecuPrereq(HWND hwnd);

// Turns the 6 address bytes into 12 upper-case hexadecimal digits and a terminator.
void SecuFormatUAA(const unsigned char bytes[SECU_UAA_BYTES], char out[2 * SECU_UAA_BYTES + 1]);

// The procedure of dialog 8300.
MRESULT SecuDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Internal to the module: writes dir, a backslash and name ("NET.CFG", "NET.KVR") into out, a
// buffer of SECU_FILE_PATH_SIZE bytes.
inline constexpr std::size_t SECU_FILE_PATH_SIZE = KV_DIRECTORY_SIZE + 16;
void SecuJoinPath(char* out, const char* dir, const char* name);
