// Module secu0 of kvsecu, the security exit: the prerequisites that its dialog runs on
// initialisation and the procedure of dialog 8300.
//
// The exit adds the workstation security code and the data-masking choice to the adapter
// section that kvsoft wrote into NET.CFG before. It never creates NET.CFG and publishes nothing
// to the host; it ends its dialog with 0 once NET.CFG was rewritten and with 1 otherwise.
#pragma once

#include "common/iureuse.h"
#include "os2/pm/pm.h"

// ---- Resources ------------------------------------------------------------------------------

// Dialog 8300 and its controls.
inline constexpr ULONG SECU_DLG = 8300;         // the dialog, and its help table
inline constexpr ULONG SECU_CODE = 8301;        // entry field: workstation security code
inline constexpr ULONG SECU_MASKING = 8302;     // check box: Enable Data Masking
inline constexpr ULONG SECU_OK = 8303;          // push button OK (the default)
inline constexpr ULONG SECU_CANCEL = 8304;      // push button Cancel
inline constexpr ULONG SECU_UAA = 8306;         // static text: the adapter's address
inline constexpr ULONG SECU_HELP = 8307;        // help push button
inline constexpr ULONG SECU_STATION = 8309;     // static text: the workstation name

// The command posted to the host's owner window when the dialog ends with 1.
inline constexpr USHORT SECU_CMD_FAILED = 602;

// ---- Globals of the exit ----------------------------------------------------------------------

// Directory of NET.CFG, without a trailing backslash (1024 characters and the terminator).
#define SECU_DIR_SIZE 1025
extern char NetPath[SECU_DIR_SIZE];

// The reference files of the installation source. kvsecu always reads them from drive A.
extern char FylPath[16];          // "a:\kvradfyl.dat"
extern char ExitCountryFile[16];  // "a:\kvradcty.dat"

// The adapter's universally administered address as 12 upper-case hexadecimal digits; all zero
// (empty) when it is unknown.
extern char UAA[13];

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

// Turns the 6 address bytes into 12 upper-case hexadecimal digits and a terminator (13 bytes).
void SecuFormatUAA(const unsigned char bytes[6], char out[13]);

// The procedure of dialog 8300.
MRESULT SecuDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
