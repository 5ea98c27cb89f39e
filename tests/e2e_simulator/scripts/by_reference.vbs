' Calls the simulator's methods as VBScript passes arguments: literals by
' value, variables by reference (VT_BYREF|VT_VARIANT). Writes one line per
' call into the file named by the first argument, "done" last: a script
' error ends cscript with status 0, so the last line tells it ran through.
Option Explicit
Dim fso, out, board, level, item, count, reply, blank, text, ignored
Set fso = CreateObject("Scripting.FileSystemObject")
Set out = fso.CreateTextFile(WScript.Arguments(0), True)
Set board = CreateObject("Orbel.TavmorAcpiData")

Function Outcome()
  If Err.Number = 0 Then Outcome = "accepted" Else Outcome = "failed"
  Err.Clear
End Function

out.WriteLine "support 3 " & board.iCheckItemSupport(3)
out.WriteLine "support 99 " & board.iCheckItemSupport(99)
out.WriteLine "init " & board.iTQ_Init()
level = 7
out.WriteLine "get " & board.iTQ_GetLevel(level) & " level " & level
out.WriteLine "set 1 " & board.iTQ_SetLevel(1)
out.WriteLine "get " & board.iTQ_GetLevel(level) & " level " & level
item = -1
out.WriteLine "item 14 " & board.iGetItemData(14, item) & " plausible " & (item > 100)
out.WriteLine "blank variable " & board.iTQ_GetLevel(blank) & " level " & blank
count = 0
out.WriteLine "sensors " & board.iSENSOR_GetData("", reply, count) & " count " & count
out.WriteLine "fans " & board.iBREEZE_GetData(reply, count) & " count " & count

On Error Resume Next
ignored = board.iTQ_SetLevel()
out.WriteLine "no argument " & Outcome()
ignored = board.iTQ_GetLevel(3)
out.WriteLine "a literal for a variable " & Outcome()
text = "three"
ignored = board.iTQ_GetLevel(text)
out.WriteLine "text in a variable " & Outcome() & " " & text
ignored = board.iGetItemData(14, item, item)
out.WriteLine "one argument too many " & Outcome()
ignored = board.iNoSuchMethod()
out.WriteLine "unknown method " & Outcome()
On Error GoTo 0
out.WriteLine "done"
out.Close
