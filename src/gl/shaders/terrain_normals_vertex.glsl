// "terrain_normals": bakes a terrain tile's normals from its base normal
// texture and the detail normal texture.
varying vec2 tc;

void main()
{
    vec4 base = gl_TextureMatrix[1] * gl_Vertex;
    tc = base.xy / base.w;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
