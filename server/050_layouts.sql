-- Window and grid layouts saved per user and screen size.
create table metFORMS (
    ID       integer not null constraint PK_FORMS primary key,
    NUME     varchar(200) not null,
    FLEFT    integer,
    FTOP     integer,
    FWIDTH   integer,
    FHEIGHT  integer
);
create unique index INDEX_NUME on metFORMS (NUME);

create table metGRIDS (
    FORMNAME    varchar(100) not null,
    GRIDNAME    varchar(100) not null,
    COLUMNNAME  varchar(100) not null,
    INDEXID     integer,
    WIDTH       integer,
    constraint PK_GRID primary key (FORMNAME, GRIDNAME, COLUMNNAME)
);
create index INDEX_1 on metGRIDS (FORMNAME, GRIDNAME);

create table metIDTABLE (
    NUME    varchar(100) not null constraint PK_IDTABLE primary key,
    NEXTID  integer
);
