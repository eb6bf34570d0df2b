; FILEAREA.CTL -- file areas of the Harbour Light BBS
; Areas named here and in MSGAREA.CTL share one record.

Area 1
    FileInfo      New uploads
    Download      D:\FILES\NEW\
    Upload        D:\FILES\UPLOAD\
    FileList      D:\FILES\NEW\FILES.BBS
    FileAccess    Normal
    FileOverride  U Disgrace
End Area

Area General
    FileInfo      General files
    FileMenuName  FILEGEN
    Download      D:\FILES\GENERAL\
    FileAccess    Worthy/A
    FileBarricade D:\MAX\BAR\FILES.BAR
    FileOverride  D Twit
End Area

Area Utils
    FileInfo      DOS utilities
    Download      D:\FILES\UTILS\
    FileList      D:\FILES\UTILS\FILES.BBS
    FileAccess    Extra/12
End Area

Area Sysop
    FileInfo      Sysop's tools
    Download      D:\FILES\SYSOP\
    FileAccess    AsstSysop
    FileOverride  D Hidden/X
End Area
