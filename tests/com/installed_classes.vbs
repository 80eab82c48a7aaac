' Creates every class of Zelkor.dll and grix.dll by its ProgID, as a host does once they are
' installed, and checks the object's dispatch interface: "ok ..." or "FAIL ..." for each, then
' "done N" with N failures, which is also the exit code.
'
'   cscript //nologo installed_classes.vbs
Option Explicit

Dim failures
failures = 0

Sub CheckClass(progId, interfaceName)
  Dim o
  On Error Resume Next
  Set o = CreateObject(progId)
  If Err.Number <> 0 Then
    failures = failures + 1
    WScript.Echo "FAIL " & progId & ": error " & Hex(Err.Number) & " " & Err.Description
  ElseIf TypeName(o) <> interfaceName Then
    failures = failures + 1
    WScript.Echo "FAIL " & progId & ": expected [" & interfaceName & "] got [" & TypeName(o) & "]"
  Else
    WScript.Echo "ok " & progId
  End If
  On Error GoTo 0
End Sub

CheckClass "ZelkorLib.Zelkor", "_Zelkor"
CheckClass "ZelkorLib.dkZelkor", "_dkZelkor"
CheckClass "c_grix.c_grix.1", "_c_grix"

WScript.Echo "done " & failures
WScript.Quit failures
