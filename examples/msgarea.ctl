; MSGAREA.CTL -- message areas of the Harbour Light BBS
;
; Each area is a block: an Area line, keyword lines, and End Area.
; Privilege names: Twit Disgrace Limited Normal Worthy Privil Favored
;                  Extra Clerk AsstSysop Sysop Hidden
; Locks follow a slash: digits 1-8 and letters A-X.

Area 1
    MsgInfo       Sysop announcements
    MsgName       ANNOUNCE
    Local         D:\MAX\MSG\ANNOUNCE\
    Type          *.MSG
    MsgAccess     Normal
    Read-Only
    MsgOverride   E Sysop
    Renum Max     200
End Area

Area General
    MsgInfo       General chat for everyone
    MsgName       GENERAL
    MsgMenuName   MSGGEN
    Local         D:\MAX\MSG\GENERAL\
    Type          Squish
    MsgAccess     Normal/A
    MsgBarricade  D:\MAX\BAR\GENERAL.BAR
    Public Only
    Use Realname
    MsgOverride   E Worthy
    MsgOverride   K Clerk/AB
    Renum Days    60
    Renum Max     500
End Area

Area Fidonet.Sysop
    MsgInfo       FidoNet sysop echo
    MsgName       SYSOP
    EchoMail      D:\MAX\MSG\FSYSOP\
    Type          Squish
    MsgAccess     Favored/B
    Origin        2 Harbour Light BBS - Portsmouth
    High Bit Allowed
    No RealName Kludge
    Renum Days    30
End Area

Area Private
    MsgInfo       Private netmail
    Matrix        D:\MAX\MSG\NETMAIL\
    Type          *.MSG
    MsgAccess     Worthy
    Private Only
    Alias
End Area

Area Chat
    MsgInfo       Conference: real-time chat logs
    Conference    D:\MAX\MSG\CHAT\
    Type          Squish
    MsgAccess     Limited
    Anonymous
    Private and Public
    Public and Private
End Area
