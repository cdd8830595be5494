-- Applied again whenever it changes: every statement here can run twice.
-- The error log written by the programs and the translation table.

create table if not exists LOG_LOG (
    Id          serial primary key,
    Data        timestamp not null default localtimestamp,
    Message     varchar(300),
    SPID        integer default pg_backend_pid(),
    HostName    varchar(128) default inet_client_addr()::text,
    Flag        smallint not null default 0
);

-- Logs a message; answers the identifier of the new row.
create or replace function _LOG_Event(Message varchar, inout id integer default null) returns integer
language sql as $$
    insert into LOG_LOG (Message) values (left(Message, 300)) returning Id
$$;

create table if not exists LNG_Translation (
    Original  varchar(900) primary key,
    EN        varchar(1000)
);

-- The text in the given language, or the text itself when it has no translation.
create or replace function _Translate(p_text varchar, p_limba varchar default 'EN') returns varchar
language sql stable as $$
    select coalesce((select case upper(p_limba) when 'EN' then EN end
                     from LNG_Translation where Original = p_text), p_text)
$$;
