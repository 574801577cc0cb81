// Internal to os2/pm: the transcript, JSON Lines, one event an object, in the order things
// happened.
//
//   {"ev":"dialog","id":7100,"title":"...","state":{...}}
//   {"ev":"msgbox","title":"...","text":"...","style":16448,"owner":7100}   (or "owner":"desktop")
//   {"ev":"focus","id":7106}
//   {"ev":"help","panel":7106}
//   {"ev":"dismiss","id":7100,"result":1,"state":{...}}
//   {"ev":"post","hwnd":123456,"msg":32,"mp1":602,"mp2":0,"delivered":true}
//   {"ev":"script-end"}
//   {"ev":"script-error","line":3,"message":"..."}
//
// `state` maps each control id, as a string and in template order, to its state: an entry
// field or static text to its text, a check box to 0 or 1, a combination box to
// {"text":...,"selected":index or -1,"items":[...]}; controls without an id and push buttons
// are left out. Texts are JSON strings in which each byte is the character of the same
// number (kJsonBytes of json_string.h: bytes from 0x7F up as \u00XX). An unreadable entry field's text is given as one '*'
// a character: its clear text never reaches the transcript.
//
// Beyond the table: an event that happens while the script player plays a line of its script
// (a message box, a focus, a help panel, a dismissal that the line causes) ends with
// "line":N, the number of that line, so that a host can tell which answer led where.
//
// Destination: the file OS2_PM_TRANSCRIPT names (appended to, one write a line, so that the
// lines of several processes never mix), else standard error when the back end asks for it
// (the script player), else nowhere.
#pragma once

#include <string>
#include <string_view>

#include "os2/pm/json_string.h"
#include "os2/pm/pmdef.h"

namespace os2::pm {

struct Dialog;

// The `state` object of a dialog.
std::string StateJson(const Dialog& dlg);

// Chooses the destination; toStderr is the back end's default. Called by WinInitialize; a
// process that never initialises writes to OS2_PM_TRANSCRIPT only.
void OpenTranscript(bool toStderr);
void CloseTranscript();
// The script line being played, 0 when none: the events written meanwhile name it.
void SetTranscriptLine(int line);

void TranscriptDialog(const Dialog& dlg);
void TranscriptDismiss(const Dialog& dlg);
// owner: the id of the owner's dialog, or -1 for the desktop.
void TranscriptMsgBox(std::string_view title, std::string_view text, ULONG style, long owner);
void TranscriptFocus(USHORT id);
void TranscriptHelp(USHORT panel);
void TranscriptPost(HWND hwnd, ULONG msg, ULONG mp1, ULONG mp2, bool delivered);
void TranscriptScriptEnd();
void TranscriptScriptError(int line, std::string_view message);

}  // namespace os2::pm
