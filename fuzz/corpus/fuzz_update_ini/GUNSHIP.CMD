[HEADER]
EXE=gunship
PRODUCT=Gunship
[COPY]
COPY=news.txt,1767225600,369
