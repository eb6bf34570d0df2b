; NEWSGRPS.CTL -- newsgroups carried as message areas

Area comp.os.msdos
    MsgInfo       comp.os.msdos.misc
    EchoMail      D:\MAX\NEWS\MSDOS\
    Type          Squish
    MsgAccess     Normal
    Origin        1 Harbour Light news gateway
End Area

Area alt.bbs
    MsgInfo       alt.bbs discussion
    EchoMail      D:\MAX\NEWS\ALTBBS\
    Type          Squish
    MsgAccess     Privil
    Renum Max     1000
End Area
