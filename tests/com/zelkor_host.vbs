' A script host for Zelkor.dll: it plays the host application's user context (us) with its
' library object and a database gateway that records every statement and answers the feeds'
' queries from tables in memory, and runs one scenario against the loopback fixture server.
'
'   cscript //nologo zelkor_host.vbs SCENARIO PORT TOOL CLOSED_PORT [IMAGE]
'
' SCENARIO names a Sub below; PORT is the fixture server's; TOOL is window_tool.exe;
' CLOSED_PORT one nobody listens on; IMAGE where the screenshot scenario saves its picture. The
' Norwegian scenarios get the bank's address from ZELKOR_NOK_URL, set per process by the test
' script. Every check prints "ok ..." or "FAIL ..."; the last line is "done N" with N failures,
' and the exit code is N (a script that stops early never prints "done").
Option Explicit

Dim failures
failures = 0
Dim port
Dim tool
Dim base

Function Show(value)
  If IsObject(value) Then
    Show = "<Object>"
  ElseIf IsNull(value) Then
    Show = "<Null>"
  ElseIf IsEmpty(value) Then
    Show = "<Empty>"
  Else
    Show = CStr(value)
  End If
End Function

Sub Check(name, expected, actual)
  If Show(expected) = Show(actual) Then
    WScript.Echo "ok " & name
  Else
    failures = failures + 1
    WScript.Echo "FAIL " & name & ": expected [" & Show(expected) & "] got [" & Show(actual) & "]"
  End If
End Sub

' Texts that go on after a known beginning (a system text or an address).
Sub CheckStart(name, beginning, actual)
  If Left(actual, Len(beginning)) = beginning Then
    WScript.Echo "ok " & name
  Else
    failures = failures + 1
    WScript.Echo "FAIL " & name & ": expected [" & beginning & "...] got [" & actual & "]"
  End If
End Sub

' The first match of pattern in text as its submatches, or Nothing.
Function Match(pattern, text)
  Dim re
  Set re = New RegExp
  re.Pattern = pattern
  re.IgnoreCase = False
  Dim found
  Set found = re.Execute(text)
  If found.Count = 0 Then
    Set Match = Nothing
  Else
    Set Match = found(0).SubMatches
  End If
End Function

' The regional decimal mark, for amounts that SQL writes with a point.
Function DecimalMark()
  DecimalMark = Mid(CStr(1.5), 2, 1)
End Function

' A date as UpdateCurrency writes it for the date order "dmy" (the parts joined by "/").
Function DmyText(d)
  DmyText = Right("0" & Day(d), 2) & "/" & Right("0" & Month(d), 2) & "/" & Year(d)
End Function

Function Layout(address)
  Layout = "name" & vbTab & "label" & vbLf & _
           "err_updating_line" & vbTab & "Feil ved oppdatering av linje %1" & vbLf & _
           "dkvalultaurl" & vbTab & address & vbLf
End Function

' How many progress windows are open now.
Function OpenWindows()
  OpenWindows = CreateObject("WScript.Shell").Run("""" & tool & """ count", 0, True)
End Function

Class FakeStdLib
  Public layout
  Public asked
  Public raiseText

  Public Function getlayout(name)
    asked = asked & name & ";"
    If raiseText <> "" Then Err.Raise vbObjectError + 2, "FakeStdLib", raiseText
    getlayout = layout
  End Function
End Class

' (Wine's VBScript cannot index the result of a call, as in dict(key)(0): such values are taken
' into a variable first.)
' A gateway over three tables: c..valuta_dag (vdato, kurs, kode, faktor), c..valuta (kode, id;
' max(gyldig_til_dato) is maxValid) and m..Landkoder (valutakode, landkode, valuta).
Class FakeDb
  Public m_error
  Public dateQualifier
  Public refuse
  Public raiseIn
  Public maxValid
  Public onExecute
  Public onExecuteAt
  Public calls
  Public duplicates
  Private dag
  Private register
  Private land
  Private sets
  Private history

  Private Sub Class_Initialize()
    m_error = ""
    dateQualifier = "'"
    refuse = ""
    raiseIn = ""
    maxValid = Null
    onExecute = ""
    onExecuteAt = 1
    calls = 0
    duplicates = 0
    Set dag = CreateObject("Scripting.Dictionary")
    Set register = CreateObject("Scripting.Dictionary")
    Set land = CreateObject("Scripting.Dictionary")
    Set sets = CreateObject("Scripting.Dictionary")
    Set history = CreateObject("Scripting.Dictionary")
  End Sub

  Public Sub AddDay(vdato, kurs, kode, faktor)
    dag.Add kode & "|" & CLng(vdato), Array(vdato, CCur(kurs), kode, faktor)
  End Sub

  Public Sub AddRegister(kode, id)
    register(kode) = id
  End Sub

  Public Sub AddLand(kode, landkode, valuta)
    Dim rows
    If land.Exists(kode) Then
      rows = land(kode)
      ReDim Preserve rows(UBound(rows) + 1)
    Else
      ReDim rows(0)
    End If
    rows(UBound(rows)) = Array(landkode, valuta)
    land(kode) = rows
  End Sub

  Public Property Get DayCount()
    DayCount = dag.Count
  End Property

  Public Function HasDay(kode, vdato)
    HasDay = dag.Exists(kode & "|" & CLng(vdato))
  End Function

  Public Property Get StatementCount()
    StatementCount = history.Count
  End Property

  Public Function Statement(i)
    Statement = history(i)
  End Function

  Private Sub Enter(member)
    calls = calls + 1
    If raiseIn = member Then Err.Raise vbObjectError + 1, "FakeDb", "Databasen svarer ikke"
  End Sub

  ' Array(columns, rows) for one of the queries the feeds make; an unknown query is an error.
  Private Function Query(q)
    Dim m, rows, key, n, best, row, codes, code
    rows = Array()
    Set m = Match("^select kode, max\(vdato\) as it from c\.\.valuta_dag group by kode$", q)
    If Not m Is Nothing Then
      Set best = CreateObject("Scripting.Dictionary")
      For Each key In dag.Keys
        row = dag(key)
        If Not best.Exists(row(2)) Then
          best.Add row(2), row(0)
        ElseIf row(0) > best(row(2)) Then
          best(row(2)) = row(0)
        End If
      Next
      For Each key In best.Keys
        Push rows, Array(key, best(key))
      Next
      Query = Array(Array("kode", "it"), rows)
      Exit Function
    End If
    Set m = Match("^select max\(vdato\)as it from c\.\.valuta_dag$", q)
    If Not m Is Nothing Then
      best = Null
      For Each key In dag.Keys
        row = dag(key)
        If IsNull(best) Then
          best = row(0)
        ElseIf row(0) > best Then
          best = row(0)
        End If
      Next
      Query = Array(Array("it"), Array(Array(best)))
      Exit Function
    End If
    Set m = Match("^select max\(gyldig_til_dato\)as it from c\.\.valuta$", q)
    If Not m Is Nothing Then
      Query = Array(Array("it"), Array(Array(maxValid)))
      Exit Function
    End If
    Set m = Match("^Select kode,faktor,kurs,vdato from c\.\.valuta_dag where vdato = '([^']*)'$", q)
    If Not m Is Nothing Then
      For Each key In dag.Keys
        row = dag(key)
        If row(0) = CDate(m(0)) Then Push rows, Array(row(2), row(3), row(1), row(0))
      Next
      Query = Array(Array("kode", "faktor", "kurs", "vdato"), rows)
      Exit Function
    End If
    Set m = Match("^select count\(distinct kode\) as it from c\.\.valuta_dag where vdato = '([^']*)' and kode in \((.*)\)$", q)
    If Not m Is Nothing Then
      n = 0
      For Each code In Split(m(1), ",")
        If HasDay(Mid(code, 2, Len(code) - 2), CDate(m(0))) Then n = n + 1
      Next
      Query = Array(Array("it"), Array(Array(n)))
      Exit Function
    End If
    Set m = Match("^select count\(\*\) as it from c\.\.valuta_dag where vdato = '([^']*)' and kode = '([^']*)'$", q)
    If Not m Is Nothing Then
      n = 0
      If HasDay(m(1), CDate(m(0))) Then n = 1
      Query = Array(Array("it"), Array(Array(n)))
      Exit Function
    End If
    Set m = Match("^Select landkode, valuta from m\.\.Landkoder where valutakode like '([^']*)'$", q)
    If Not m Is Nothing Then
      If land.Exists(m(0)) Then rows = land(m(0))
      Query = Array(Array("landkode", "valuta"), rows)
      Exit Function
    End If
    Set m = Match("^select id from c\.\.valuta where kode like '([^']*)'$", q)
    If Not m Is Nothing Then
      If register.Exists(m(0)) Then Push rows, Array(register(m(0)))
      Query = Array(Array("id"), rows)
      Exit Function
    End If
    Set m = Match("^select max\(id\) as it from c\.\.valuta$", q)
    If Not m Is Nothing Then
      best = Null
      For Each key In register.Keys
        If IsNull(best) Then
          best = register(key)
        ElseIf register(key) > best Then
          best = register(key)
        End If
      Next
      Query = Array(Array("it"), Array(Array(best)))
      Exit Function
    End If
    Err.Raise vbObjectError + 9, "FakeDb", "unknown query: " & q
  End Function

  Private Sub Push(ByRef list, item)
    ReDim Preserve list(UBound(list) + 1)
    list(UBound(list)) = item
  End Sub

  Private Function Field(result, rowIndex, name, fallback)
    Dim rows, columns, i
    columns = result(0)
    rows = result(1)
    Field = fallback
    If rowIndex > UBound(rows) Then Exit Function
    For i = 0 To UBound(columns)
      If LCase(columns(i)) = LCase(name) Then
        If Not IsNull(rows(rowIndex)(i)) Then Field = rows(rowIndex)(i)
      End If
    Next
  End Function

  Public Function getsql(q, fieldName, fallback)
    Enter "getsql"
    getsql = Field(Query(q), 0, fieldName, fallback)
  End Function

  Public Function RunSql(q, name)
    Enter "RunSql"
    sets(name) = Query(q)
    RunSql = True
  End Function

  Public Function Count(name)
    Enter "Count"
    Dim result
    result = sets(name)
    Count = UBound(result(1)) + 1
  End Function

  Public Function getfield(fieldName, name, fallback)
    Enter "getfield"
    getfield = Field(sets(name), 0, fieldName, fallback)
  End Function

  Public Function getString(name, columnSeparator, rowSeparator, unused, options)
    Dim rows, i, j, text, line
    Enter "getString"
    rows = sets(name)
    rows = rows(1)
    text = ""
    For i = 0 To UBound(rows)
      line = ""
      For j = 0 To UBound(rows(i))
        If j > 0 Then line = line & columnSeparator
        line = line & CStr(rows(i)(j))
      Next
      If i > 0 Then text = text & rowSeparator
      text = text & line
    Next
    getString = text
  End Function

  Public Sub CloseRS(name)
    Enter "CloseRS"
    sets.Remove name
  End Sub

  Public Function execute(statements)
    Dim part, m, key
    Enter "execute"
    history.Add history.Count, statements
    If onExecute <> "" And history.Count = onExecuteAt Then
      CreateObject("WScript.Shell").Run onExecute, 0, True
    End If
    If refuse <> "" And InStr(statements, refuse) > 0 Then
      m_error = "Avvist: " & refuse
      execute = False
      Exit Function
    End If
    For Each part In Split(statements, ";")
      Set m = Match("^insert into c\.\.valuta_dag \(vdato, kurs, kode, faktor\) values \('([^']*)',([^,]*),'([^']*)',([^)]*)\)$", part)
      If Not m Is Nothing Then
        key = m(2) & "|" & CLng(CDate(m(0)))
        If dag.Exists(key) Then
          duplicates = duplicates + 1
        Else
          dag.Add key, Array(CDate(m(0)), CCur(Replace(m(1), ".", DecimalMark())), m(2), CLng(m(3)))
        End If
      Else
        Set m = Match("^insert into c\.\.valuta \(id, kode, .* values \((\d+),'([^']*)'", part)
        If Not m Is Nothing Then
          register(m(1)) = CLng(m(0))
        ElseIf Match("^update c\.\.valuta set ", part) Is Nothing Then
          Err.Raise vbObjectError + 10, "FakeDb", "unknown statement: " & part
        End If
      End If
    Next
    execute = True
  End Function
End Class

Class FakeUs
  Public stdlib
  Public db
  Public Textdateformat
End Class

' A window object of the host without a window handle.
Class FakeForm
  Public Caption
End Class

Function NewUs(address)
  Dim u
  Set u = New FakeUs
  Set u.stdlib = New FakeStdLib
  u.stdlib.layout = Layout(address)
  Set u.db = New FakeDb
  u.Textdateformat = "dmy"
  Set NewUs = u
End Function

Function Insert(vdato, kurs, kode, faktor)
  Insert = "insert into c..valuta_dag (vdato, kurs, kode, faktor) values ('" & CStr(vdato) & _
           "'," & kurs & ",'" & kode & "'," & faktor & ")"
End Function

' The statements from index first to last (-1: to the end), one line each.
Function Statements(db, first, last)
  Dim i, text, final
  final = last
  If final < 0 Then final = db.StatementCount - 1
  text = ""
  For i = first To final
    text = text & db.Statement(i) & vbLf
  Next
  Statements = text
End Function

' ---- Zelkor ---------------------------------------------------------------------------------

' The series-ordered answer (USD, SEK, EUR, CHF; 18 to 21 August 2025) over a table that holds
' USD to the 19th and all of SEK: only the days each currency lacks are written.
Function SeriesUs()
  Dim u
  Set u = NewUs("")
  u.db.AddDay DateSerial(2025, 8, 18), "10" & DecimalMark() & "1512", "USD", 1
  u.db.AddDay DateSerial(2025, 8, 19), "10" & DecimalMark() & "1833", "USD", 1
  u.db.AddDay DateSerial(2025, 8, 18), "105" & DecimalMark() & "32", "SEK", 100
  u.db.AddDay DateSerial(2025, 8, 19), "105" & DecimalMark() & "71", "SEK", 100
  u.db.AddDay DateSerial(2025, 8, 20), "105" & DecimalMark() & "9", "SEK", 100
  u.db.AddDay DateSerial(2025, 8, 21), "106" & DecimalMark() & "04", "SEK", 100
  u.db.AddRegister "USD", 1
  u.db.AddRegister "SEK", 2
  u.db.AddLand "USD", "US", "Amerikanske dollar"
  u.db.AddLand "EUR", "DE", "Euro"
  u.db.AddLand "EUR", "FR", "Euro"
  u.db.AddLand "CHF", "CH", "Sveitsisk 'franc'"
  u.db.maxValid = DateSerial(2025, 8, 20)
  Set SeriesUs = u
End Function

Function SeriesInserts()
  Dim d18, d19, d20, d21
  d18 = DateSerial(2025, 8, 18)
  d19 = DateSerial(2025, 8, 19)
  d20 = DateSerial(2025, 8, 20)
  d21 = DateSerial(2025, 8, 21)
  SeriesInserts = Insert(d20, "10.2571", "USD", 1) & ";" & Insert(d21, "10.2308", "USD", 1) & ";" & _
    Insert(d18, "11.8175", "EUR", 1) & ";" & Insert(d19, "11.8452", "EUR", 1) & ";" & _
    Insert(d20, "11.8763", "EUR", 1) & ";" & Insert(d21, "11.8918", "EUR", 1) & ";" & _
    Insert(d18, "1254.36", "CHF", 100) & ";" & Insert(d19, "1257.02", "CHF", 100) & ";" & _
    Insert(d20, "1262.45", "CHF", 100) & ";" & Insert(d21, "1265.1", "CHF", 100) & vbLf
End Function

' The register refresh from the 21st: SEK and USD updated, EUR and CHF inserted (or, once they
' are in the register, updated too).
Function SeriesRegister(again)
  Dim today, valid
  today = "'" & DmyText(Date) & "'"
  valid = "'21/08/2025'"
  If again Then
    SeriesRegister = _
      "update c..valuta set eurokurs=106.04, eurokjopskurs=106.04, eurokalkkurs=106.04, omregningsenhet=100, gyldig_fra_dato = " & valid & ", Sist_oppdatert = " & today & " where id=2" & vbLf & _
      "update c..valuta set eurokurs=10.2308, eurokjopskurs=10.2308, eurokalkkurs=10.2308, omregningsenhet=1, gyldig_fra_dato = " & valid & ", Sist_oppdatert = " & today & ",landkode='US',beskrivelse='Amerikanske dollar' where id=1" & vbLf & _
      "update c..valuta set eurokurs=11.8918, eurokjopskurs=11.8918, eurokalkkurs=11.8918, omregningsenhet=1, gyldig_fra_dato = " & valid & ", Sist_oppdatert = " & today & ",beskrivelse='Euro' where id=3" & vbLf & _
      "update c..valuta set eurokurs=1265.1, eurokjopskurs=1265.1, eurokalkkurs=1265.1, omregningsenhet=100, gyldig_fra_dato = " & valid & ", Sist_oppdatert = " & today & ",landkode='CH',beskrivelse='Sveitsisk ''franc''' where id=4" & vbLf
    Exit Function
  End If
  SeriesRegister = _
    "update c..valuta set eurokurs=106.04, eurokjopskurs=106.04, eurokalkkurs=106.04, omregningsenhet=100, gyldig_fra_dato = " & valid & ", Sist_oppdatert = " & today & " where id=2" & vbLf & _
    "update c..valuta set eurokurs=10.2308, eurokjopskurs=10.2308, eurokalkkurs=10.2308, omregningsenhet=1, gyldig_fra_dato = " & valid & ", Sist_oppdatert = " & today & ",landkode='US',beskrivelse='Amerikanske dollar' where id=1" & vbLf & _
    "insert into c..valuta (id, kode, eurokurs, eurokjopskurs, eurokalkkurs, omregningsenhet, sist_oppdatert, gyldig_fra_dato,Beskrivelse) values (3,'EUR',11.8918,11.8918,11.8918,1," & today & "," & valid & ",'Euro')" & vbLf & _
    "insert into c..valuta (id, kode, eurokurs, eurokjopskurs, eurokalkkurs, omregningsenhet, sist_oppdatert, gyldig_fra_dato,LandKode,Beskrivelse) values (4,'CHF',1265.1,1265.1,1265.1,100," & today & "," & valid & ",'CH','Sveitsisk ''franc''')" & vbLf
End Function

Sub nok_failure()
  Dim z, u
  Set z = CreateObject("ZelkorLib.Zelkor")
  Check "new m_error", "", z.m_error
  z.m_error = "f" & Chr(248) & "r"
  Check "m_error written", "f" & Chr(248) & "r", z.m_error
  Set u = SeriesUs()
  Set z.us = u
  Check "us asks the layout", "valuta;", u.stdlib.asked
  Check "DownloadNew", False, z.DownloadNew()
  Check "m_error is the system's text for the failure", "Nedlastingen mislyktes.", z.m_error
  Check "no database call", 0, u.db.calls
  Check "no window", 0, OpenWindows()
End Sub

Sub nok_status()
  Dim z, u
  Set z = CreateObject("ZelkorLib.Zelkor")
  Set u = SeriesUs()
  Set z.us = u
  Check "DownloadNew", False, z.DownloadNew()
  CheckStart "m_error", "Feil ved nedlasting av valutakurser: HTTP-status 404 Not Found fra " & _
    base & "/status/404/api/data/EXR/B..NOK.SP?startPeriod=", z.m_error
  Check "no database call", 0, u.db.calls
End Sub

Sub nok_series()
  Dim z, u, parent
  Set z = CreateObject("ZelkorLib.Zelkor")
  z.m_error = "tidligere feil"
  Set u = SeriesUs()
  Set parent = New FakeForm
  Set z.parentForm = parent
  Set z.us = u
  Check "DownloadNew", True, z.DownloadNew()
  Check "m_error kept", "tidligere feil", z.m_error
  Check "one batch of the new days", SeriesInserts(), Statements(u.db, 0, 0)
  Check "register", SeriesRegister(False), Statements(u.db, 1, -1)
  Check "rows", 16, u.db.DayCount
  Check "window closed", 0, OpenWindows()

  ' Again on the same object: nothing is new, nothing is written twice.
  Dim before
  before = u.db.StatementCount
  Check "DownloadNew again", True, z.DownloadNew()
  Check "no inserts again", SeriesRegister(True), Statements(u.db, before, -1)
  Check "no duplicates", 0, u.db.duplicates
  Check "rows again", 16, u.db.DayCount
End Sub

Sub nok_current()
  Dim z, u
  Set z = CreateObject("ZelkorLib.Zelkor")
  z.m_error = "tidligere feil"
  Set u = SeriesUs()
  u.db.maxValid = DateSerial(2025, 8, 21)
  Set z.us = u
  Check "DownloadNew", True, z.DownloadNew()
  Check "only the inserts", SeriesInserts(), Statements(u.db, 0, -1)
  Check "m_error kept", "tidligere feil", z.m_error
End Sub

Sub nok_lastfail()
  Dim z, u
  Set z = CreateObject("ZelkorLib.Zelkor")
  Set u = SeriesUs()
  u.db.refuse = "(4,'CHF'"
  Set z.us = u
  Check "last update refused", False, z.DownloadNew()
  Check "m_error is the gateway's", "Avvist: (4,'CHF'", z.m_error

  Set z = CreateObject("ZelkorLib.Zelkor")
  Set u = SeriesUs()
  u.db.refuse = "where id=2"
  Set z.us = u
  Check "earlier update refused", True, z.DownloadNew()
  Check "m_error left by the earlier update", "Avvist: where id=2", z.m_error
End Sub

Sub nok_refused()
  Dim z, u
  Set z = CreateObject("ZelkorLib.Zelkor")
  Set u = NewUs("")
  u.db.refuse = "'SEK'"
  Set z.us = u
  Check "DownloadNew", False, z.DownloadNew()
  Check "m_error", "Feil ved oppdatering av linje 102" & vbCrLf & "Avvist: 'SEK'", z.m_error
  Check "one batch tried", 1, u.db.StatementCount
  Check "101 statements in it", 100, UBound(Split(u.db.Statement(0), ";"))
  Check "nothing written", 0, u.db.DayCount
  Check "window closed", 0, OpenWindows()
End Sub

Sub nok_cancel()
  Dim z, u
  Set z = CreateObject("ZelkorLib.Zelkor")
  z.m_error = "tidligere feil"
  Set u = NewUs("")
  u.db.onExecute = """" & tool & """ click-cancel"
  Set z.us = u
  Check "DownloadNew", False, z.DownloadNew()
  Check "m_error kept", "tidligere feil", z.m_error
  Check "one batch sent", 1, u.db.StatementCount
  Check "its rows written, no more", 101, u.db.DayCount
  Check "window closed", 0, OpenWindows()
End Sub

Sub nok_escape()
  Dim z, u, ok
  ' Without us: the download runs, the import's first database call fails the call.
  Set z = CreateObject("ZelkorLib.Zelkor")
  On Error Resume Next
  ok = z.DownloadNew()
  Check "without us: error", "&H800401E3", "&H" & Hex(Err.Number)
  Check "without us: description", "Object variable not set", Err.Description
  Err.Clear
  On Error GoTo 0
  Check "window closed", 0, OpenWindows()

  ' A gateway call that raises an error: the host's own error comes back. (Wine's VBScript
  ' returns only the code of an error raised in a class method and reports its text to the
  ' script host, so the description is checked by the compiled client's host.)
  Set z = CreateObject("ZelkorLib.Zelkor")
  z.m_error = "tidligere feil"
  Set u = SeriesUs()
  u.db.raiseIn = "getString"
  Set z.us = u
  On Error Resume Next
  ok = z.DownloadNew()
  Check "host error: number", "&H" & Hex(vbObjectError + 1), "&H" & Hex(Err.Number)
  Err.Clear
  On Error GoTo 0
  Check "host error: m_error kept", "tidligere feil", z.m_error
  Check "window closed after the failure", 0, OpenWindows()

  ' Setting us to Nothing fails as a call on an unset object variable does.
  On Error Resume Next
  Set z.us = Nothing
  Check "us Nothing: error 91", 91, Err.Number
  Err.Clear
  On Error GoTo 0

  ' Setting us fails with the host's error when its layout call does.
  Set u = SeriesUs()
  u.stdlib.raiseText = "Ingen layout"
  On Error Resume Next
  Set z.us = u
  Check "us: number", "&H" & Hex(vbObjectError + 2), "&H" & Hex(Err.Number)
  Err.Clear
  On Error GoTo 0
End Sub

' ---- dkZelkor -------------------------------------------------------------------------------

Function DkInserts(first, last)
  Dim rows, i, text
  rows = Array( _
    Insert(DateSerial(2026, 9, 18), "746.12", "EUR", 100), _
    Insert(DateSerial(2026, 9, 18), "635.48", "USD", 100), _
    Insert(DateSerial(2026, 9, 18), "67.85", "SEK", 100), _
    Insert(DateSerial(2026, 9, 17), "746.08", "EUR", 100), _
    Insert(DateSerial(2026, 9, 17), "634.9", "USD", 100), _
    Insert(DateSerial(2026, 9, 17), "67.7", "SEK", 100))
  text = ""
  For i = first To last
    text = text & rows(i) & vbLf
  Next
  DkInserts = text
End Function

' A user context for a full run of the rates of dk_rates.xml: an empty table, the register
' holding EUR as id 7, a country for USD.
Function DkUs(address)
  Dim u
  Set u = NewUs(address)
  u.db.AddRegister "EUR", 7
  u.db.AddLand "USD", "US", "Dollar (register)"
  Set DkUs = u
End Function

' A full run of DkUs into an empty table: the six inserts, then the register refreshed from the
' 18th with the names from the file.
Sub CheckFullDkRun(label, d, u, today)
  Check label & "DownloadNew", True, d.DownloadNew()
  Check label & "Errormessage after success", "", d.Errormessage
  Check label & "inserts", DkInserts(0, 5), Statements(u.db, 0, 5)
  Check label & "register", DkRegister(today), Statements(u.db, 6, -1)
End Sub

Function DkRegister(today)
  DkRegister = _
    "update c..valuta set eurokurs=746.12, eurokjopskurs=746.12, eurokalkkurs=746.12, omregningsenhet=100, gyldig_fra_dato = '18/09/2026', Sist_oppdatert = " & today & ",beskrivelse='Euro' where id=7" & vbLf & _
    "insert into c..valuta (id, kode, eurokurs, eurokjopskurs, eurokalkkurs, omregningsenhet, sist_oppdatert, gyldig_fra_dato,LandKode,Beskrivelse) values (8,'USD',635.48,635.48,635.48,100," & today & ",'18/09/2026','US','Amerikanske dollar')" & vbLf & _
    "insert into c..valuta (id, kode, eurokurs, eurokjopskurs, eurokalkkurs, omregningsenhet, sist_oppdatert, gyldig_fra_dato,Beskrivelse) values (9,'SEK',67.85,67.85,67.85,100," & today & ",'18/09/2026','Svenske kroner')" & vbLf
End Function

Sub CheckMatrix(m)
  Dim d18
  d18 = CStr(DateSerial(2026, 9, 18))
  Check "matrix rows", 7, m.RowCount
  Check "matrix columns", 5, m.ColumnCount
  Check "matrix header", "dato|rate|currency|faktor|name", _
    m.TextArray(1, 1) & "|" & m.TextArray(2, 1) & "|" & m.TextArray(3, 1) & "|" & m.TextArray(4, 1) & "|" & m.TextArray(5, 1)
  Check "matrix row 2", d18 & "|746.12|EUR|100|Euro", _
    m.TextArray(1, 2) & "|" & m.TextArray(2, 2) & "|" & m.TextArray(3, 2) & "|" & m.TextArray(4, 2) & "|" & m.TextArray(5, 2)
  Check "matrix row 7", CStr(DateSerial(2026, 9, 17)) & "|67.70|SEK|100|Svenske kroner", _
    m.TextArray(1, 7) & "|" & m.TextArray(2, 7) & "|" & m.TextArray(3, 7) & "|" & m.TextArray(4, 7) & "|" & m.TextArray(5, 7)
  Check "matrix outside", "", m.TextArray(6, 8)
  Check "matrix find", 3, m.FindColumn("currency", 1, 1)
  Check "matrix find row", 3, m.FindRow("USD", 2, 3)
End Sub

Sub dk()
  Dim d, u, m, today, rates, closed, d18
  d18 = CStr(DateSerial(2026, 9, 18))
  rates = base & "/dk/dk_rates.xml"
  closed = "http://127.0.0.1:" & WScript.Arguments(3) & "/dk/dk_rates.xml"
  today = "'" & DmyText(Date) & "'"

  Set d = CreateObject("ZelkorLib.dkZelkor")
  Check "new Errormessage", "", d.Errormessage
  Check "Errormessage is a string", "String", TypeName(d.Errormessage)
  Set m = d.Matrix
  Check "new matrix rows", 0, m.RowCount
  Check "new matrix columns", 0, m.ColumnCount
  Check "Matrix is one object", True, m Is d.Matrix

  ' A full run into an empty table; the register is refreshed from the 18th with the names
  ' from the file.
  Set u = DkUs(rates)
  Set d.us = u
  CheckFullDkRun "", d, u, today
  Check "Matrix is still one object", True, m Is d.Matrix
  CheckMatrix m
  Check "window closed", 0, OpenWindows()

  ' Again: every day is complete, nothing is written twice; the register is current now.
  Dim before
  before = u.db.StatementCount
  u.db.maxValid = DateSerial(2026, 9, 18)
  Check "DownloadNew again", True, d.DownloadNew()
  Check "nothing written again", 0, u.db.StatementCount - before
  Check "no duplicates", 0, u.db.duplicates
  CheckMatrix d.Matrix

  ' The same rates in the bank's own layout (its daily file with lang=da: a byte-order mark and
  ' decimal commas) give the same matrix, statements and register refresh.
  Set d = CreateObject("ZelkorLib.dkZelkor")
  Set u = DkUs(base & "/dk/dk_daily_da.xml")
  Set d.us = u
  CheckFullDkRun "daily file: ", d, u, today
  Set m = d.Matrix
  Check "daily file: matrix", "7 rows|dato|rate|currency|faktor|name|" & d18 & "|746,12|EUR|100|Euro", _
    m.RowCount & " rows|" & m.TextArray(1, 1) & "|" & m.TextArray(2, 1) & "|" & m.TextArray(3, 1) & "|" & _
    m.TextArray(4, 1) & "|" & m.TextArray(5, 1) & "|" & m.TextArray(1, 2) & "|" & m.TextArray(2, 2) & "|" & _
    m.TextArray(3, 2) & "|" & m.TextArray(4, 2) & "|" & m.TextArray(5, 2)

  ' A file that holds no rate (the bank's layout without a day) is a failed download.
  Set u = NewUs(base & "/dk/dk_norates.xml")
  Set d.us = u
  Check "no rates: DownloadNew", False, d.DownloadNew()
  Check "no rates: Errormessage", "Feil ved nedlasting av filer fra Internet : Filen fra " & base & _
    "/dk/dk_norates.xml inneholder ingen valutakurser (ingen dag med kurser, verken i " & _
    "Cube-formatet eller i Nationalbankens exchangerates-format).", d.Errormessage
  Check "no rates: no database call", 0, u.db.calls
  Check "window closed", 0, OpenWindows()

  ' The gateway refuses USD: the matrix row number and the gateway's text.
  Set d = CreateObject("ZelkorLib.dkZelkor")
  Set u = NewUs(rates)
  u.db.refuse = "'USD'"
  Set d.us = u
  Check "refused: DownloadNew", False, d.DownloadNew()
  Check "refused: Errormessage", "Feil ved oppdatering av linje 3" & vbCrLf & "Avvist: 'USD'", d.Errormessage
  Check "refused: rows", 1, u.db.DayCount
  Check "window closed", 0, OpenWindows()

  ' Setting us again takes the new address; a failed download clears the matrix.
  Set u = NewUs(closed)
  Set d.us = u
  Check "no server: DownloadNew", False, d.DownloadNew()
  Check "no server: Errormessage", "Feil ved nedlasting av filer fra Internet : Nedlastingen mislyktes.", d.Errormessage
  Check "no server: matrix cleared", 0, d.Matrix.RowCount
  Check "no server: no database call", 0, u.db.calls

  Set u = NewUs(base & "/dk/notxml.txt")
  Set d.us = u
  Check "not XML: DownloadNew", False, d.DownloadNew()
  CheckStart "not XML: Errormessage", "Feil ved nedlasting av filer fra Internet : ", d.Errormessage
  Check "not XML: there is a description", True, Len(d.Errormessage) > 44
  WScript.Echo "info Errormessage: " & d.Errormessage

  Set u = NewUs(base & "/status/404")
  Set d.us = u
  Check "404: DownloadNew", False, d.DownloadNew()
  Check "404: Errormessage", "Feil ved nedlasting av filer fra Internet : HTTP-status 404 Not Found fra " & _
    base & "/status/404", d.Errormessage

  ' Cancel: the error text of the earlier failure stays.
  Dim earlier
  earlier = d.Errormessage
  Set u = NewUs(rates)
  u.db.onExecute = """" & tool & """ click-cancel"
  Set d.us = u
  Check "cancel: DownloadNew", False, d.DownloadNew()
  Check "cancel: Errormessage kept", earlier, d.Errormessage
  Check "cancel: stopped early", True, u.db.DayCount < 6 And u.db.DayCount > 0
  Check "window closed", 0, OpenWindows()

  ' A failure escaping the steps is turned into the "Error in" text.
  Set d = CreateObject("ZelkorLib.dkZelkor")
  Set u = NewUs(rates)
  u.db.raiseIn = "getsql"
  Set d.us = u
  Check "host error: DownloadNew", False, d.DownloadNew()
  Check "host error: Errormessage", "", d.Errormessage
End Sub

' The XML component cannot be created (its DLL is switched off for this process).
Sub dk_no_msxml()
  Dim d, u, m
  Set d = CreateObject("ZelkorLib.dkZelkor")
  Set m = d.Matrix
  m.TextArray(1, 1) = "kept"
  Set u = NewUs(base & "/dk/dk_rates.xml")
  Set d.us = u
  Check "DownloadNew", False, d.DownloadNew()
  Check "Errormessage", "MSXML er ikke tilgjengelig. Systemet kan derfor ikke fortsette med nedlasting av filer." & _
    vbCr & vbCr & "Tips: Installer Internet Explorer versjon 6 eller nyere og pr" & Chr(248) & "v p" & Chr(229) & " nytt.", d.Errormessage
  Check "matrix left as it was", "kept", m.TextArray(1, 1)
  Check "no database call", 0, u.db.calls

  Dim z
  Set z = CreateObject("ZelkorLib.Zelkor")
  Set u = SeriesUs()
  Set z.us = u
  Check "Zelkor: DownloadNew", False, z.DownloadNew()
  Check "Zelkor: m_error", True, Len(z.m_error) > 0
  WScript.Echo "info m_error: " & z.m_error
End Sub

' A run under a real display: the window is photographed while the last batch is written, with
' the bar at its end and the time-left line shown.
Sub screenshot()
  Dim z, u
  Set z = CreateObject("ZelkorLib.Zelkor")
  Set u = NewUs("")
  u.db.onExecute = """" & tool & """ screenshot """ & WScript.Arguments(4) & """"
  u.db.onExecuteAt = 2
  Set z.us = u
  Check "DownloadNew", True, z.DownloadNew()
End Sub

' Checks that the host's locale is the one the expected texts assume.
Sub locale()
  Check "short date", "20.8.2025", CStr(DateSerial(2025, 8, 20))
  Check "decimal mark", ",", DecimalMark()
End Sub

' ---- main -----------------------------------------------------------------------------------

port = WScript.Arguments(1)
tool = WScript.Arguments(2)
base = "http://127.0.0.1:" & port

Select Case WScript.Arguments(0)
  Case "locale": locale
  Case "nok_failure": nok_failure
  Case "nok_status": nok_status
  Case "nok_series": nok_series
  Case "nok_current": nok_current
  Case "nok_lastfail": nok_lastfail
  Case "nok_refused": nok_refused
  Case "nok_cancel": nok_cancel
  Case "nok_escape": nok_escape
  Case "dk": dk
  Case "dk_no_msxml": dk_no_msxml
  Case "screenshot": screenshot
  Case Else
    WScript.Echo "FAIL unknown scenario " & WScript.Arguments(0)
    failures = failures + 1
End Select

WScript.Echo "done " & failures
WScript.Quit failures
