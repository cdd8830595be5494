-- Applied again whenever it changes: every statement here can run twice.
-- Window and grid layouts saved per user and screen size.
create table if not exists metFORMS (
    ID       integer not null constraint PK_FORMS primary key,
    NUME     varchar(200) not null,
    FLEFT    integer,
    FTOP     integer,
    FWIDTH   integer,
    FHEIGHT  integer
);
create unique index if not exists INDEX_NUME on metFORMS (NUME);

create table if not exists metGRIDS (
    FORMNAME    varchar(100) not null,
    GRIDNAME    varchar(100) not null,
    COLUMNNAME  varchar(100) not null,
    INDEXID     integer,
    WIDTH       integer,
    constraint PK_GRID primary key (FORMNAME, GRIDNAME, COLUMNNAME)
);
create index if not exists INDEX_1 on metGRIDS (FORMNAME, GRIDNAME);

create table if not exists metIDTABLE (
    NUME    varchar(100) not null constraint PK_IDTABLE primary key,
    NEXTID  integer
);
