-- Applied again whenever it changes: every statement here can run twice.
-- Identifiers and document numbers handed out by the server.

-- Named counters. A name must be registered here; an unknown name gets 0 so the caller can tell.
-- A counter whose keys the server also hands out itself names that sequence, so that the
-- client and the server procedures never give the same key twice.
create table if not exists _NextId (
    Nume          varchar(32) primary key,
    NextId        integer not null default 0,
    SequenceName  varchar(128)
);

-- The update takes the row lock and nextval is atomic, so two sessions asking at once get
-- different identifiers.
create or replace function _GetNextId(Nume varchar, inout NextId integer default 0) returns integer
language plpgsql as $$
declare
    seq varchar;
begin
    select n.SequenceName into seq from _NextId n where lower(n.Nume) = lower(_GetNextId.Nume);
    if seq is not null then
        NextId := nextval(seq::regclass);
        return;
    end if;
    update _NextId n set NextId = n.NextId + 1
    where lower(n.Nume) = lower(_GetNextId.Nume)
    returning n.NextId into NextId;
    NextId := coalesce(NextId, 0);
end
$$;

-- Document series and their current numbers, per document type.
create table if not exists _SerieDocument (
    IdSerie        serial primary key,
    IdTipDocument  integer not null,
    Serie          varchar(20) not null,
    NrCurent       integer not null default 0,
    NrMax          integer not null default 999999,
    IsActiv        smallint not null default 1
);
create unique index if not exists IX_SerieDocument on _SerieDocument (IdTipDocument, Serie);

create or replace function _GetSerieDocument(IdTipDocument integer, inout Serie varchar default null) returns varchar
language sql stable as $$
    select s.Serie from _SerieDocument s
    where s.IdTipDocument = _GetSerieDocument.IdTipDocument and s.IsActiv = 1
    order by s.IdSerie limit 1
$$;

-- The next number of the series; fails once the series is used up.
create or replace function _GetNextNrDoc(IdTipDocument integer, Serie varchar, inout NrDoc integer default 0) returns integer
language plpgsql as $$
begin
    update _SerieDocument s set NrCurent = s.NrCurent + 1
    where s.IdTipDocument = _GetNextNrDoc.IdTipDocument and s.Serie = _GetNextNrDoc.Serie
    returning s.NrCurent into NrDoc;
    if NrDoc is null then
        raise exception 'Eroare: Seria % nu este definita pentru acest tip de document.', Serie;
    end if;
    if NrDoc > (select NrMax from _SerieDocument s where s.IdTipDocument = _GetNextNrDoc.IdTipDocument
                and s.Serie = _GetNextNrDoc.Serie) then
        raise exception 'Eroare: Seria % este epuizata.', Serie;
    end if;
end
$$;

-- The last number the series may reach.
create or replace function _GetNextNrDocMax(IdTipDocument integer, Serie varchar, inout NrMax integer default 0) returns integer
language sql stable as $$
    select s.NrMax from _SerieDocument s
    where s.IdTipDocument = _GetNextNrDocMax.IdTipDocument and s.Serie = _GetNextNrDocMax.Serie
$$;
