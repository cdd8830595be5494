-- Persons, users, groups, rights and the sessions of the running programs.

create table _Persoana (
    IdPersoana     integer primary key,
    Nume           varchar(100) not null,
    IsActiv        smallint not null default 1,
    NivAccesConta  smallint not null default 0,
    CNP            varchar(20),
    Email          varchar(200)
);

-- Parola holds a salted bcrypt hash (pgcrypto), never the password itself.
create table _Utilizator (
    IdPersoana      integer primary key references _Persoana(IdPersoana),
    NumeUtilizator  varchar(40) not null unique,
    Parola          varchar(100),
    Limba           varchar(100),
    WindowsUsers    varchar(300)
);

create table _Grup (
    IdGrup  integer primary key,
    Nume    varchar(100) not null
);

create table _GrupXUtilizator (
    IdGrup          integer not null references _Grup(IdGrup),
    IdPersoana      integer not null references _Persoana(IdPersoana),
    AlegereLocatie  smallint not null default 0,
    IdSpatiu        integer,
    primary key (IdGrup, IdPersoana)
);

create table _Actiune (
    IdActiune  integer primary key,
    Nume       varchar(100) not null unique,
    Descriere  varchar(300)
);

create table _Drept (
    IdDrept  integer primary key,
    Nume     varchar(100) not null,
    Rang     smallint not null
);

create table _GrupXActiuneXDrept (
    IdGrup     integer not null references _Grup(IdGrup),
    IdActiune  integer not null references _Actiune(IdActiune),
    IdDrept    integer not null references _Drept(IdDrept),
    primary key (IdGrup, IdActiune)
);

-- One row per registered connection of a running program.
create table _ConnectedUsers (
    IdConnection  serial primary key,
    SPID          integer not null,
    Login_time    timestamp not null,
    HostName      varchar(128),
    IP            varchar(50),
    Net_Address   varchar(50),
    IdUser        integer,
    Versiune      varchar(30)
);
create index IX_ConnectedUsers_Spid on _ConnectedUsers (SPID, Login_time);

-- Documents being edited, held by the connection (SPID, DataLogin) that opened them.
create table _DocumentLock (
    IdLock         serial primary key,
    IdTipDocument  integer not null,
    IdDocument     integer not null,
    SPID           integer not null,
    DataLogin      timestamp not null,
    IdPersoana     integer,
    unique (IdTipDocument, IdDocument)
);

-- Password hashing lives on the server so that no client ever handles a stored secret.
create function fnPasswordHash(p_password text) returns text
language sql volatile as $$
    select case when coalesce(p_password, '') = '' then null
                else crypt(p_password, gen_salt('bf', 8)) end
$$;

-- An empty stored password is matched by an empty typed one only.
create function fnPasswordMatches(p_stored text, p_typed text) returns boolean
language sql stable as $$
    select case when coalesce(p_stored, '') = '' then coalesce(p_typed, '') = ''
                else p_stored = crypt(coalesce(p_typed, ''), p_stored) end
$$;
