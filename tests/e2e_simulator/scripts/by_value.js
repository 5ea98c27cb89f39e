// Calls the simulator's methods as JScript passes arguments: everything by
// value. Writes one line per call into the file named by the first argument,
// "done" last.
var fso = new ActiveXObject("Scripting.FileSystemObject");
var out = fso.CreateTextFile(WScript.Arguments(0), true);
var board = new ActiveXObject("Orbel.TavmorAcpiData");

function outcome(call) {
  try {
    call();
    return "accepted";
  } catch (e) {
    return "failed " + (e.number >>> 0).toString(16);
  }
}

out.WriteLine("support 3 " + board.iCheckItemSupport(3));
out.WriteLine("init " + board.iTQ_Init());
out.WriteLine("set 2 " + board.iTQ_SetLevel(2));
out.WriteLine("set 9 " + board.iTQ_SetLevel(9));
out.WriteLine("polling " + board.iActivateDataPolling(0, true));
out.WriteLine("no argument " + outcome(function () { board.iTQ_SetLevel(); }));
out.WriteLine("a value for a variable " + outcome(function () { board.iTQ_GetLevel(1); }));
out.WriteLine("text for a number " + outcome(function () { board.iTQ_SetLevel("x"); }));
out.WriteLine("unknown method " + outcome(function () { board.iNoSuchMethod(); }));
out.WriteLine("done");
out.Close();
